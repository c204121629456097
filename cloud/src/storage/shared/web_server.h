// Files on a web server that takes a bearer token or a user name and password.
#pragma once

#include "core/settings.h"
#include "transport/http.h"

namespace Cloud {

class WebServer : public Service {
public:
  /// Reads `endpoint`, `username`, `password` and `token`. A user name and password may stand in the endpoint, too.
  explicit WebServer(const Settings &settings);

  std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &stop) override;

protected:
  HttpResponse ask(std::string method, const std::string &path, Headers headers, const Stop &stop,
                   std::string body = "") const;

  const std::string endpoint_;

private:
  const Settings settings_;
};

} // namespace Cloud
