#include "serve/server.h"

#include "serve/connection.h"
#include "util/encoding.h"
#include "util/or_else.h"
#include "util/platform.h"
#include "util/runtime.h"

#include <netinet/in.h>
#include <system_error>

namespace Cloud {

struct RangeServer::Listener {
  Listener(Util::UniqueFd socket, std::shared_ptr<Site> site) : socket(std::move(socket)), site(std::move(site)) {}

  Runtime::Socket socket;
  Runtime::Timer pause;
  const std::shared_ptr<Site> site;
};

namespace {

constexpr size_t kTokenBytes = 16;

std::pair<Util::UniqueFd, uint16_t> listenOnLoopback() {
  constexpr int kBacklog = 128, kOn = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto *generic = reinterpret_cast<sockaddr *>(&address);
  socklen_t size = sizeof address;

  Util::UniqueFd socket = Platform::openSocket(AF_INET, SOCK_STREAM);
  const int fd = socket.get();
  if (!socket || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &kOn, sizeof kOn) != 0 || bind(fd, generic, size) != 0 ||
      listen(fd, kBacklog) != 0 || getsockname(fd, generic, &size) != 0)
    throw std::system_error(errno, std::generic_category());
  return {std::move(socket), ntohs(address.sin_port)};
}

void serve_accept_loop(const std::shared_ptr<RangeServer::Listener> &listener) {
  if (listener->socket.fd() < 0) return;
  while (Util::UniqueFd client = Platform::acceptSocket(listener->socket.fd()))
    ignoringFailure([&] { serve_connection(listener->site, std::move(client)); });

  const bool failed = errno != EAGAIN;
  const auto again = [listener] { serve_accept_loop(listener); };
  if (failed)
    listener->pause.start(Duration(20), again);
  else
    listener->socket.whenReadable(again);
}

} // namespace

RangeServer::RangeServer(std::shared_ptr<const Operator> storage) {
  const auto site = std::make_shared<Site>(std::move(storage), Hex::encode(Platform::randomBytes(kTokenBytes)));
  auto [socket, port] = listenOnLoopback();
  baseUrl_ = "http://127.0.0.1:" + std::to_string(port) + "/" + site->token + "/";
  listener_ = std::make_shared<Listener>(std::move(socket), site);
  Runtime::post([listener = listener_] { serve_accept_loop(listener); });
}

RangeServer::~RangeServer() {
  listener_->site->stop.request_stop();
  ignoringFailure([this] { Runtime::runAndWait([this] { listener_->socket.close(); }); });
}

} // namespace Cloud
