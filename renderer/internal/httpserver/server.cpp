#include "httpserver/server.h"

#include "log/log.h"
#include "netutil/address.h"

#include <memory>
#include <microhttpd.h>

namespace Renda::httpserver {
namespace {

using Phase = Watchdog::Phase;

int socketOf(MHD_Connection *connection) {
  return MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
}

MHD_Result addHeader(void *headers, MHD_ValueKind, const char *name, const char *value) {
  static_cast<Headers *>(headers)->emplace_back(name, value ? value : "");
  return MHD_YES;
}

Request headOf(MHD_Connection *connection, const char *method, const char *path) {
  const sockaddr *peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr;
  Request request{.method = method, .path = path, .remoteAddr = netutil::toText(*peer)};
  MHD_get_connection_values(connection, MHD_HEADER_KIND, addHeader, &request.headers);
  return request;
}

MHD_Result queue(MHD_Connection *connection, Response response) {
  const std::unique_ptr<MHD_Response, decltype(&MHD_destroy_response)> reply(
      MHD_create_response_from_buffer(response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY),
      MHD_destroy_response);
  if (!reply) return MHD_NO;
  for (const auto &[name, value] : response.headers) MHD_add_response_header(reply.get(), name.c_str(), value.c_str());
  return MHD_queue_response(connection, response.status, reply.get());
}

/// The library sends nothing once the peer has stopped writing, although that peer may still be reading.
void sendLastWords(int socket, const Response &response) {
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + MHD_get_reason_phrase_for(response.status);
  for (const auto &[name, value] : response.headers) text += "\r\n" + name + ": " + value;
  text +=
      "\r\nConnection: close\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n\r\n" + response.body;
  ::send(socket, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

/// A request lives in the library's per-request pointer from its headers until it is answered or abandoned.
struct Server::Callbacks {
  static std::unique_ptr<Request> take(void **slot) {
    return std::unique_ptr<Request>(static_cast<Request *>(std::exchange(*slot, nullptr)));
  }

  static Response respond(Server &server, int socket, const Request &request) {
    server.watchdog_.enter(socket, Phase::Handling);
    Response response;
    try {
      server.handler_(response, request);
    } catch (const std::exception &failure) {
      log::Error("HTTP handler: %v", failure.what());
      response = plainError(500, "internal server error");
    }
    server.watchdog_.enter(socket, Phase::Writing);
    return response;
  }

  static void onConnection(void *self, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode event) {
    Watchdog &watchdog = static_cast<Server *>(self)->watchdog_;
    event == MHD_CONNECTION_NOTIFY_STARTED ? watchdog.add(socketOf(connection)) : watchdog.remove(socketOf(connection));
  }

  static void *onRequestLine(void *self, const char *, MHD_Connection *connection) {
    static_cast<Server *>(self)->watchdog_.enter(socketOf(connection), Phase::Headers);
    return nullptr;
  }

  /// Called after the headers, for each piece of the body, and once more at its end.
  static MHD_Result onProgress(void *self, MHD_Connection *connection, const char *path, const char *method,
                               const char *, const char *piece, size_t *pieceSize, void **slot) {
    Server &server = *static_cast<Server *>(self);
    if (!*slot) {
      server.watchdog_.enter(socketOf(connection), Phase::Body);
      *slot = std::make_unique<Request>(headOf(connection, method, path)).release();
      return MHD_YES;
    }
    const size_t size = std::exchange(*pieceSize, 0);
    if (!size) return queue(connection, respond(server, socketOf(connection), *take(slot)));
    // The rest of an overlong body is read and dropped: closing now could reset the connection ahead of the answer.
    auto &body = static_cast<Request *>(*slot)->body;
    if (body && body->size() + size > server.limits_.bodyBytes) body.reset();
    if (body) body->append(piece, size);
    return MHD_YES;
  }

  static void onRequestEnd(void *self, MHD_Connection *connection, void **slot, MHD_RequestTerminationCode reason) {
    Server &server = *static_cast<Server *>(self);
    const int socket = socketOf(connection);
    const bool brokeOff = reason == MHD_REQUEST_TERMINATED_CLIENT_ABORT || reason == MHD_REQUEST_TERMINATED_READ_ERROR;
    if (const auto unanswered = take(slot); unanswered && brokeOff) {
      unanswered->body.reset();
      sendLastWords(socket, respond(server, socket, *unanswered));
    }
    server.watchdog_.enter(socket, Phase::Idle);
  }
};

Server::Server(Handler handler, const Limits &limits)
    : handler_(std::move(handler)), limits_(limits), watchdog_(limits) {}

Server::~Server() {
  if (daemon_) MHD_stop_daemon(daemon_);
}

Error Server::Serve(Util::UniqueFd listener) {
  // Beyond the watchdog's limit there is room for the connections that it has cut and that are still closing.
  const unsigned connectionLimit = limits_.connections + 512;
  // clang-format off
  daemon_ = MHD_start_daemon(MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ITC, 0,
                             nullptr, nullptr, Callbacks::onProgress, this,
                             MHD_OPTION_LISTEN_SOCKET, listener.get(),
                             MHD_OPTION_CONNECTION_LIMIT, connectionLimit,
                             MHD_OPTION_NOTIFY_CONNECTION, Callbacks::onConnection, this,
                             MHD_OPTION_URI_LOG_CALLBACK, Callbacks::onRequestLine, this,
                             MHD_OPTION_NOTIFY_COMPLETED, Callbacks::onRequestEnd, this,
                             MHD_OPTION_END);
  // clang-format on
  // The daemon closes the listener, also when it fails, unless `Shutdown` takes it back.
  static_cast<void>(listener.release());
  return daemon_ ? Error() : Error("cannot start serving");
}

Error Server::Shutdown(const RunContext &ctx) {
  if (!daemon_) return {};
  // The daemon's thread may still be looking at the descriptor, so it stays open; it only refuses from now on.
  listener_.reset(MHD_quiesce_daemon(daemon_));
  ::shutdown(listener_.get(), SHUT_RDWR);
  return watchdog_.drain(ctx.deadline) ? Error() : Error("requests still in progress at the deadline");
}

} // namespace Renda::httpserver
