"""A symbolic link in the folder is a shortcut."""
import os
import re

from drive import Drive, Reply, route, selected

STRING = r"'((?:[^'\\]|\\['\\])*)'"
TERM = f"{STRING} in parents|trashed ?= ?false|name ?= ?{STRING}"


def error(status, reason, message=""):
    return Reply(status, {"error": {"code": status, "message": message, "errors": [{"reason": reason}]}})


class StandIn(Drive):
    missing, throttled = error(404, "notFound"), error(403, "userRateLimitExceeded")

    def refused(self, token):
        return error(401, "authError", "cannot use " + token)

    def describe(self, item):
        file = {"id": item.id, "name": item.name, "parents": [self.ids.get(os.path.dirname(item.path))]}
        if os.path.islink(item.file):
            target = self.describe(self.at("/" + os.readlink(item.file)))
            details = {"targetId": target["id"], "targetMimeType": target["mimeType"]}
            return file | {"mimeType": "application/vnd.google-apps.shortcut", "shortcutDetails": details}
        if item.is_folder:
            return file | {"mimeType": "application/vnd.google-apps.folder"}
        return file | {"mimeType": "video/mp4", "size": str(item.size), "md5Checksum": "0" * 32}

    @route("POST oauth2.googleapis.com/token")
    def token(self, request):
        return self.exchange(request.form())

    @route("GET www.googleapis.com/drive/v3/files")
    def list(self, request):
        self.admit(request)
        search = request.query["q"]
        if not re.fullmatch(rf"(?:\(?(?:{TERM})\)?(?: and |$))+", search):
            return error(400, "invalid", "Invalid Value")
        items = self.by_id(re.search(STRING + " in parents", search)[1]).children()
        if name := re.search("name ?= ?" + STRING, search):
            items = [item for item in items if item.name.lower() == re.sub(r"\\(.)", r"\1", name[1]).lower()]
        items, rest = self.page(items, request.query.get("pageToken"))
        page = {"files": [*map(self.describe, items)]} | ({"nextPageToken": rest} if rest else {})
        return selected(page, request.query["fields"] + ",targetId,targetMimeType")

    @route(r"GET www.googleapis.com/drive/v3/files/(\w+)")
    def file(self, request, file_id):
        self.admit(request)
        item = self.by_id(file_id)
        if request.query.get("alt") != "media":
            return self.describe(item)
        return item.contents(request) if "size" in self.describe(item) else error(403, "fileNotDownloadable")
