from drive import Drive, Reply, route, selected

API = "GET cloud-api.yandex.(?:net|com)/v1/disk/resources"


def describe(item):
    kind = {"type": "dir"} if item.is_folder else {"type": "file", "size": item.size}
    return {"name": item.name, "path": "disk:/" + item.path, "modified": "2020-01-01T00:00:00+00:00"} | kind


class StandIn(Drive):
    missing, throttled = Reply(404, {"error": "DiskNotFoundError"}), Reply(429, {"error": "TooManyRequestsError"})
    token_prefix = "OAuth "
    lapsed_link_status = 410

    def refused(self, token):
        return Reply(401, {"error": "UnauthorizedError", "description": "cannot use " + token})

    def item(self, request):
        self.admit(request)
        return self.at(request.query["path"].removeprefix("disk:"))

    @route(API)
    def list(self, request):
        item = self.item(request)
        answer = describe(item)
        if item.is_folder:
            items, _ = self.page(item.children(), request.query.get("offset"))
            answer["_embedded"] = {"items": [*map(describe, items)], "total": len(item.children())}
        return selected(answer, request.query["fields"]) if "fields" in request.query else answer

    @route(API + "/download")
    def download(self, request):
        return {"href": "https://downloader.disk.yandex.ru/disk" + self.link_path(self.item(request)), "method": "GET"}

    @route("GET downloader.disk.yandex.ru/disk/link/(.+)")
    def follow_link_with_token(self, request, key):
        self.admit(request)
        del request.headers["Authorization"]
        return self.follow_link(request, key)
