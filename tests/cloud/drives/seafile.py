from drive import PASSWORD, USER, Drive, Reply, route

API = "[^/]+/seafile/api2/"


class StandIn(Drive):
    missing, throttled = Reply(404, {"error_msg": "Not found."}), Reply(429, {"detail": "Request was throttled."})
    token_prefix = "Token "
    lapsed_link_status = 400

    def refused(self, token):
        return Reply(401, {"detail": "Invalid token " + token})

    def item(self, request, library, is_folder):
        self.admit(request)
        if library == "locked":
            raise Reply(440, {"error_msg": "Library is encrypted."})
        item = self.at(request.query["p"])
        if item.is_folder != is_folder:
            raise self.missing
        return item

    @route(f"POST {API}auth-token/")
    def token(self, request):
        if request.form() != {"username": USER, "password": PASSWORD}:
            return Reply(400, {"non_field_errors": ["Unable to login with provided credentials."]})
        return {"token": self.issue_token()}

    @route(f"GET {API}repos/")
    def libraries(self, request):
        self.admit(request)
        return [{"id": "locked", "name": "Diary"}, {"id": "open", "name": "My Films"}]

    @route(f"GET {API}repos/(open|locked)/dir/")
    def list(self, request, library):
        items = self.item(request, library, True).children()
        folders = [{"type": "dir", "name": item.name} for item in items if item.is_folder]
        files = [{"type": "file", "name": item.name, "size": item.size} for item in items if not item.is_folder]
        return folders if request.query.get("t") == "d" else folders + files

    @route(f"GET {API}repos/(open|locked)/file/detail/")
    def metadata(self, request, library):
        return {"type": "file", "size": self.item(request, library, False).size}

    @route(f"GET {API}repos/(open|locked)/file/")
    def download(self, request, library):
        return self.link(self.item(request, library, False))
