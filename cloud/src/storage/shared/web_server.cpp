/*
 * Reads files from a plain web server, with each range request going through ask, which adds the
 * login.
 */
#include "storage/shared/web_server.h"

#include "transport/http_range.h"

namespace Cloud {

WebServer::WebServer(const Settings &settings) : endpoint_(settings.require("endpoint")), settings_(settings) {}

std::unique_ptr<ByteStream> WebServer::read(const std::string &path, ByteRange range, const Stop &stop) {
  return readHttpRange(range, [=, this](const std::string &bytes) {
    return ask("GET", path, {{"range", bytes}}, stop);
  });
}

HttpResponse WebServer::ask(std::string method, const std::string &path, Headers headers, const Stop &stop,
                            std::string body) const {
  // A malformed endpoint comes to light here, not in the constructor. A token takes precedence
  // over a user name, and the username and password settings over those in the endpoint.
  const Url base = parseEndpoint(endpoint_);
  if (settings_.has("token"))
    headers["authorization"] = "Bearer " + settings_.text("token");
  else if (const std::string user = settings_.text("username", base.user); !user.empty())
    headers["authorization"] = basicAuthorization(user, settings_.text("password", base.password));
  return send({std::move(method), base / path, std::move(headers), std::move(body)}, stop);
}

} // namespace Cloud
