"""main.py SCHEME PORT FOLDER [CERTIFICATE KEY]: serves the folder as that drive does; with a key also as a proxy."""
import importlib
import json
import re
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, unquote, urlsplit

from drive import Reply, log

scheme, port, folder, *key_files = sys.argv[1:]
drive = importlib.import_module(scheme.replace("-", "_")).StandIn(folder, "localhost:" + port)
routes = [member for name in dir(drive) if hasattr(member := getattr(drive, name), "pattern")]


class Request(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def body_as(self, content_type, parse):
        if self.headers.get_content_type() != content_type:
            raise Reply(415)
        return parse(self.body.decode())

    def json(self):
        return self.body_as("application/json", json.loads)

    def form(self):
        return dict(self.body_as("application/x-www-form-urlencoded", parse_qsl))

    def answer(self):
        url = urlsplit(self.path)
        self.query = dict(parse_qsl(url.query))
        self.body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        for method in routes:
            if match := re.fullmatch(method.pattern, f"{self.command} {self.headers['Host']}{url.path}"):
                log("asked " + method.__name__)
                result = method(self, *(unquote(group or "") for group in match.groups()))
                return result if isinstance(result, Reply) else Reply(200, result)
        return Reply(501)

    def do_GET(self):
        try:
            reply = self.answer()
        except Reply as failure:
            reply = failure
        is_json = not isinstance(reply.body, bytes)
        body = json.dumps(reply.body).encode() if is_json else reply.body
        content_type = "application/json" if is_json else "application/octet-stream"
        self.send_response(reply.status)
        for name, value in (reply.headers | {"content_length": len(body), "content_type": content_type}).items():
            self.send_header(name.replace("_", "-"), value)
        self.end_headers()
        self.wfile.write(body)

    do_POST = do_GET

    def log_request(self, *_):
        pass

    def do_CONNECT(self):
        self.send_response(200)
        self.end_headers()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*key_files)
        Request(context.wrap_socket(self.connection, server_side=True), self.client_address, self.server)
        self.close_connection = True


ThreadingHTTPServer.request_queue_size = 64
ThreadingHTTPServer(("127.0.0.1", int(port)), Request).serve_forever()
