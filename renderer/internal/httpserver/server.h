// The HTTP/1.1 server: libmicrohttpd with a thread for each connection, so a slow command holds up nobody else.
#pragma once

#include "base/unique_fd.h"
#include "common/error.h"
#include "httpserver/message.h"
#include "httpserver/watchdog.h"

struct MHD_Daemon;

namespace Renda::httpserver {

class Server {
public:
  Server(Handler handler, const Limits &limits);
  /// Closes what is still open, and waits for the handlers that still run.
  ~Server();

  /// Returns once the server's threads run.
  Error Serve(Util::UniqueFd listener);
  /// Accepts no more connections, and lets the requests in progress finish until the context's deadline.
  Error Shutdown(const RunContext &ctx);

private:
  struct Callbacks;

  const Handler handler_;
  const Limits limits_;
  Watchdog watchdog_;
  Util::UniqueFd listener_;
  MHD_Daemon *daemon_ = nullptr;
};

} // namespace Renda::httpserver
