from base64 import b64encode

from drive import PASSWORD, USER, Drive, Reply, route

FILES = "api/v2/mounts/own/files/"


def error(status, code):
    return Reply(status, {"error": {"code": code, "message": "It failed."}})


def describe(item):
    return {"name": item.name, "type": "dir" if item.is_folder else "file", "size": item.size}


class StandIn(Drive):
    missing, throttled = error(404, "NotFound"), Reply(429)
    token_prefix = "Basic "

    def __init__(self, *arguments):
        super().__init__(*arguments)
        self.tokens = {b64encode(f"{USER}:{PASSWORD}".encode()).decode()}

    def refused(self, _):
        return Reply(401)

    def item(self, request):
        self.admit(request)
        return self.at(request.query["path"])

    @route("GET [^/]+/api/v2/mounts")
    def mounts(self, request):
        self.admit(request)
        return {"mounts": [{"id": "shared", "isPrimary": False}, {"id": "own", "isPrimary": True}]}

    @route(f"GET [^/]+/{FILES}info")
    def metadata(self, request):
        return describe(self.item(request))

    @route(f"GET [^/]+/{FILES}list")
    def list(self, request):
        folder = self.item(request)
        return {"files": [*map(describe, folder.children())]} if folder.is_folder else error(400, "NotDir")

    @route(f"GET [^/]+/content/{FILES}get")
    def download(self, request):
        item = self.item(request)
        return error(400, "NotFile") if item.is_folder else item.contents(request)
