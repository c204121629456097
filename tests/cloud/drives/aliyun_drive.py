"""The default drive is the folder, the resource drive its "films", and there is no backup drive."""
from drive import Drive, Reply, log, route

API = "POST openapi.alipan.com/adrive/v1.0/"
DRIVES = {"11": "", "22": "/films"}


def describe(item):
    kind = {"type": "folder", "size": None} if item.is_folder else {"type": "file", "size": item.size}
    return {"file_id": item.id, "name": item.name} | kind


class StandIn(Drive):
    missing, throttled = Reply(404, {"code": "NotFound.File"}), Reply(429, {"code": "TooManyRequests"})
    rotates = True

    def refused(self, token):
        return Reply(401, {"code": "AccessTokenExpired", "message": "cannot use " + token})

    def arguments(self, request):
        self.admit(request)
        return request.json(), DRIVES[request.json()["drive_id"]]

    @route("POST openapi.alipan.com/oauth/access_token")
    def token(self, request):
        return self.exchange(request.json())

    @route(API + "user/getDriveInfo")
    def drives(self, request):
        self.admit(request)
        return {"default_drive_id": "11", "resource_drive_id": "22"}

    @route(API + "openFile/get_by_path")
    def metadata(self, request):
        arguments, root = self.arguments(request)
        return describe(self.at(root + arguments["file_path"]))

    @route(API + "openFile/list")
    def list(self, request):
        arguments, root = self.arguments(request)
        parent = arguments["parent_file_id"]
        folder = self.at(root + "/") if parent == "root" else self.by_id(parent)
        items, rest = self.page(folder.children(), arguments.get("marker"))
        return {"items": [*map(describe, items)], "next_marker": rest or ""}

    @route(API + "openFile/getDownloadUrl")
    def download(self, request):
        arguments, _ = self.arguments(request)
        log(f"lasting {arguments['expire_sec']:d}")
        return {"url": self.link(self.by_id(arguments["file_id"])), "method": "GET"}
