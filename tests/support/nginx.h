// A real web server on loopback.
#pragma once

#include "support/network.h"

namespace Testing {

class Nginx {
public:
  struct Options {
    /// Directives for the server block.
    std::string server;
    /// Directives for the top level, such as `load_module`.
    std::string main;
    /// With one, the port speaks TLS.
    std::optional<Certificate> tls;
    /// Worker processes; with none it is a single process.
    unsigned workers = 0;
  };

  /// Serves the files of the folder `root`; returns once the port is open.
  Nginx(const std::string &root, const Options &options);
  explicit Nginx(const std::string &root) : Nginx(root, {}) {}

  uint16_t port() const { return port_; }
  std::string url(std::string_view path = "") const { return loopbackUrl(port_, path, tls_ ? "https" : "http"); }
  /// A line for each finished request: connection number, method, URI, status, body bytes sent.
  std::vector<std::string> requests() const { return split(readFile(folder_ / "access.log")); }
  Process &process() { return process_; }

private:
  Arguments configure(const std::string &root, const Options &options) const;

  TempDir folder_;
  uint16_t port_ = freePort();
  bool tls_;
  Process process_;
};

} // namespace Testing
