#include "serve/response.h"

#include "util/platform.h"

#include <poll.h>

namespace Cloud {

bool sendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = Platform::sendQuietly(socket, bytes);
    if (count > 0)
      bytes.remove_prefix(static_cast<size_t>(count));
    else if (count == 0 || (errno != EAGAIN && errno != EINTR))
      return false;
    else if (pollfd event{socket, POLLOUT, 0}; ::poll(&event, 1, -1) < 0 && errno != EINTR)
      return false;
  }
  return true;
}

bool write_response_head(int socket, std::string_view status, const Pairs &headers) {
  std::string head = "HTTP/1.1 " + std::string(status) + "\r\n";
  for (const auto &[name, value] : headers) head += name + ": " + value + "\r\n";
  return sendAll(socket, head + "Connection: close\r\n\r\n");
}

bool send_empty_status(int socket, std::string_view status) {
  return write_response_head(socket, status, {{"Content-Length", "0"}});
}

bool send_range_not_satisfiable(int socket, uint64_t size) {
  return write_response_head(socket, "416 Range Not Satisfiable",
                             {{"Content-Range", "bytes */" + std::to_string(size)}, {"Content-Length", "0"}});
}

bool sendFileHead(int socket, ByteRange range, uint64_t size, bool partial) {
  Pairs headers{{"Content-Type", "application/octet-stream"},
                {"Accept-Ranges", "bytes"},
                {"Content-Length", std::to_string(range.length)}};
  if (partial)
    headers.emplace_back("Content-Range", "bytes " + std::to_string(range.offset) + "-" + std::to_string(range.last()) +
                                              "/" + std::to_string(size));
  return write_response_head(socket, partial ? "206 Partial Content" : "200 OK", headers);
}

std::string_view statusFor(ErrorKind kind) {
  switch (kind) {
  case ErrorKind::Unsupported: return "501 Not Implemented";
  case ErrorKind::NotFound: return "404 Not Found";
  case ErrorKind::PermissionDenied: return "403 Forbidden";
  case ErrorKind::IsADirectory: return "400 Bad Request";
  case ErrorKind::RateLimited: return "429 Too Many Requests";
  default: return "502 Bad Gateway";
  }
}

} // namespace Cloud
