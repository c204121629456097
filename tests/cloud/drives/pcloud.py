from drive import PASSWORD, USER, Drive, Reply, route


def error(result, message):
    return Reply(200, {"result": result, "error": message})


def describe(item):
    return {"name": item.name, "isfolder": item.is_folder} | ({} if item.is_folder else {"size": item.size})


class StandIn(Drive):
    missing = error(2002, "A component of parent directory does not exist.")
    throttled = error(4000, "Too many login tries from this IP address.")
    lapsed_link_status = 410

    def refused(self, token):
        return error(2000, "Log in failed with " + token)

    def item(self, request):
        self.admit_token(request.form()["auth"])
        return self.at(request.form()["path"])

    @route("POST [^/]+/userinfo")
    def token(self, request):
        form = request.form()
        if (form["username"], form["password"], form["getauth"]) != (USER, PASSWORD, "1"):
            return self.refused(form["password"])
        return {"result": 0, "auth": self.issue_token()}

    @route("POST [^/]+/stat")
    def metadata(self, request):
        return {"result": 0, "metadata": describe(self.item(request))}

    @route("POST [^/]+/listfolder")
    def list(self, request):
        folder = self.item(request)
        if not folder.is_folder:
            return error(2005, "Directory does not exist.")
        return {"result": 0, "metadata": describe(folder) | {"contents": [*map(describe, folder.children())]}}

    @route("POST [^/]+/getfilelink")
    def download(self, request):
        item = self.item(request)
        if item.is_folder:
            return error(2009, "File not found.")
        return {"result": 0, "hosts": [self.address], "path": self.link_path(item)}
