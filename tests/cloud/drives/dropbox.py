import json

from drive import Drive, Reply, route


def path_error(tag):
    return Reply(409, {"error_summary": f"path/{tag}/..", "error": {".tag": "path", "path": {".tag": tag}}})


def describe(item):
    kind = {".tag": "folder"} if item.is_folder else {".tag": "file", "size": item.size}
    return {"name": item.name, "id": "id:" + item.id, "path_display": "/" + item.path} | kind


class StandIn(Drive):
    missing = path_error("not_found")
    throttled = Reply(429, {"error": {"reason": {".tag": "too_many_requests"}, "retry_after": 1}})

    def refused(self, _):
        return Reply(401, {"error_summary": "expired_access_token/", "error": {".tag": "expired_access_token"}})

    def item(self, arguments):
        path = arguments["path"]
        if path.endswith("/"):
            raise Reply(400, b'Specify the root folder as an empty string rather than as "/".')
        return self.by_id(path[3:]) if path.startswith("id:") else self.at(path or "/")

    @route("POST api.dropboxapi.com/oauth2/token")
    def token(self, request):
        return self.exchange(request.form())

    @route("POST api.dropboxapi.com/2/files/get_metadata")
    def metadata(self, request):
        self.admit(request)
        return describe(self.item(request.json()))

    @route("POST api.dropboxapi.com/2/files/list_folder(/continue)?")
    def list(self, request, continued):
        self.admit(request)
        folder_id, start = request.json()["cursor"].split() if continued else (self.item(request.json()).id, 0)
        if not self.by_id(folder_id).is_folder:
            return path_error("not_folder")
        items, rest = self.page(self.by_id(folder_id).children(), start)
        return {"entries": [*map(describe, items)], "cursor": f"{folder_id} {rest}", "has_more": bool(rest)}

    @route("(?:GET|POST) content.dropboxapi.com/2/files/download")
    def download(self, request):
        self.admit(request)
        item = self.item(json.loads(request.headers["Dropbox-API-Arg"] or request.query["arg"]))
        if item.is_folder:
            return path_error("not_file")
        reply = item.contents(request)
        reply.headers["dropbox_api_result"] = json.dumps(describe(item))
        return reply
