from urllib.parse import quote

from drive import Drive, Reply, route, selected

ROOT = "graph.microsoft.com/v1.0/me/drive/root"


def error(status, code, message=""):
    return Reply(status, {"error": {"code": code, "message": message}})


def describe(item):
    return {"name": item.name, "size": item.size, "folder" if item.is_folder else "file": {}}


class StandIn(Drive):
    missing, throttled = error(404, "itemNotFound"), error(429, "activityLimitReached")
    lapsed_link_status = 401
    rotates = True

    def refused(self, token):
        return error(401, "InvalidAuthenticationToken", "cannot use " + token)

    @route("POST login.microsoftonline.com/common/oauth2/v2.0/token")
    def token(self, request):
        return self.exchange(request.form())

    @route(f"GET {ROOT}:(/[^:]+):?")
    def metadata(self, request, path):
        self.admit(request)
        item = self.at(path)
        if "$select" in request.query:
            return selected(describe(item), request.query["$select"])
        return describe(item) | ({} if item.is_folder else {"@microsoft.graph.downloadUrl": self.link(item)})

    @route(f"GET {ROOT}(?::(/[^:]+):)?/children")
    def list(self, request, path):
        self.admit(request)
        folder = self.at(path or "/")
        if not folder.is_folder:
            return error(422, "getChildrenOnNonFolder")
        items, rest = self.page(folder.children(), request.query.get("$skiptoken"))
        link = f"https://{ROOT}{path and f':{quote(path)}:'}/children?$skiptoken={rest}"
        return {"value": [*map(describe, items)]} | ({"@odata.nextLink": link} if rest else {})
