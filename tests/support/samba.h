// Samba's server on 127.0.0.1:445, in a network of the test's own.
#pragma once

#include "support/process.h"

namespace Testing {

/// Lets the user "bob" in with `password` to the share "media" at `folder`; returns once the port is open.
class SmbServer {
public:
  SmbServer(const std::string &folder, const std::string &password);

  /// To the server and to the processes that serve its connections.
  void signal(int number) const;

private:
  Arguments configure(const std::string &folder, const std::string &password) const;

  TempDir state_;
  Process process_;
};

} // namespace Testing
