"""What the stand-ins for the drives share: a folder of files, ids, tokens and links that lapse, and short pages."""
import os
import re
import secrets
import threading

USER, PASSWORD = "ann+1@example.com", "pass &=word"
CLIENT, CLIENT_SECRET = "player", "client+secret"
GIVEN_TOKEN, FIRST_REFRESH_TOKEN = "given-token", "first/refresh+token"
PAGE_SIZE = 2


def log(event):
    """For the test to count. One write, so that the lines of threads do not mix."""
    os.write(1, event.encode() + b"\n")


class Reply(Exception):
    """Returned or raised. A body that is not bytes is sent as JSON."""

    def __init__(self, status, body=b"", **headers):
        self.status, self.body, self.headers = status, body, headers


def route(pattern):
    """Marks the method that answers "METHOD host/path", a regular expression whose groups become arguments."""

    def mark(method):
        method.pattern = pattern
        return method

    return mark


def selected(value, fields):
    """Without the members, at any depth, that the text does not name."""
    if isinstance(value, dict):
        return {key: selected(member, fields) for key, member in value.items() if key in re.findall(r"\w+", fields)}
    return [selected(item, fields) for item in value] if isinstance(value, list) else value


class Item:
    def __init__(self, drive, path):
        self.drive, self.path = drive, path.strip("/")
        self.file = os.path.join(drive.folder, self.path)
        self.name = os.path.basename(self.path)
        self.is_folder = os.path.isdir(self.file)
        # Some services tell the size of all that a folder holds.
        self.size = os.path.getsize(self.file)
        self.id = drive.ids.setdefault(self.path, secrets.token_hex(8))

    def children(self):
        names = sorted(os.listdir(self.file)) if self.is_folder else []
        return [Item(self.drive, self.path + "/" + name) for name in names]

    def contents(self, request):
        with open(self.file, "rb") as file:
            data = file.read()
        asked = re.fullmatch(r"bytes=(\d+)-(\d*)", request.headers.get("Range", ""))
        if not asked:
            return Reply(200, data)
        first, last = int(asked[1]), min(int(asked[2] or len(data)), len(data) - 1)
        if first >= len(data):
            return Reply(416)
        return Reply(206, data[first : last + 1], content_range=f"bytes {first}-{last}/{len(data)}")


class Drive:
    """A subclass gives its routes, and its service's answers `missing`, `throttled` and `refused(token)`."""

    token_prefix = "Bearer "
    lapsed_link_status = 403
    rotates = False

    def __init__(self, folder, address):
        self.folder, self.address = folder, address
        self.ids, self.links, self.tokens = {}, {}, {GIVEN_TOKEN}
        self.refresh_tokens, self.token_seconds = [FIRST_REFRESH_TOKEN], 3600
        self.is_throttled = self.refuses_all = False
        self.gate = threading.Event()
        self.gate.set()

    def at(self, path):
        if not path.startswith("/") or not os.path.exists(self.folder + path):
            raise self.missing
        return Item(self, path)

    def by_id(self, wanted):
        paths = [path for path, known in list(self.ids.items()) if known == wanted]
        if not paths and wanted != "root":
            raise self.missing
        return self.at("/" + "".join(paths))

    @staticmethod
    def page(items, start):
        """The items from there on that fit, and where the next page starts, or None."""
        end = int(start or 0) + PAGE_SIZE
        return items[end - PAGE_SIZE : end], str(end) if end < len(items) else None

    def admit(self, request):
        header = request.headers.get("Authorization", "")
        self.admit_token(header.removeprefix(self.token_prefix) if header.startswith(self.token_prefix) else "")

    def admit_token(self, token):
        if self.refuses_all or token not in self.tokens:
            log("refused")
            raise self.refused(token)
        if self.is_throttled:
            raise self.throttled

    def issue_token(self):
        log("login")
        self.gate.wait()
        token = "issued-" + secrets.token_urlsafe()
        self.tokens.add(token)
        return token

    def exchange(self, fields):
        if (fields.get("client_id"), fields.get("client_secret", CLIENT_SECRET)) != (CLIENT, CLIENT_SECRET):
            return Reply(401, {"error": "invalid_client"})
        if fields["grant_type"] != "refresh_token" or fields["refresh_token"] not in self.refresh_tokens:
            return Reply(400, {"error": "invalid_grant", "error_description": "bad: " + fields["refresh_token"]})
        grant = {"token_type": "Bearer", "expires_in": self.token_seconds}
        if self.rotates:
            grant["refresh_token"] = "issued-" + secrets.token_urlsafe()
            self.refresh_tokens.append(grant["refresh_token"])
        return grant | {"access_token": self.issue_token()}

    def lapse_tokens(self):
        """All but the latest refresh token."""
        self.tokens.clear()
        del self.refresh_tokens[:-1]

    def link_path(self, item):
        key = secrets.token_hex()
        self.links[key] = item
        return "/link/" + key

    def link(self, item):
        return f"http://{self.address}{self.link_path(item)}?signature=a%2Bb"

    @route(r"GET [^/]+/link/(\w+)")
    def follow_link(self, request, key):
        if key not in self.links or "Authorization" in request.headers:
            return Reply(self.lapsed_link_status, b"This link has expired.")
        return self.links[key].contents(request)

    @route(r"GET [^/]+/control/(.+)")
    def control(self, _, order):
        {
            "lapse-tokens": self.lapse_tokens,
            "lapse-links": self.links.clear,
            "change-ids": self.ids.clear,
            "hold-logins": self.gate.clear,
            "release-logins": self.gate.set,
            "announce-short-lives": lambda: setattr(self, "token_seconds", 0),
            "throttle": lambda: setattr(self, "is_throttled", True),
            "refuse-all": lambda: setattr(self, "refuses_all", True),
        }[order]()
        return Reply(200)
