/*
 * Listens on a loopback port and answers HTTP/1.1 requests with what the test's script returns,
 * including replies that break off or fall silent. One thread accepts connections and gives each a
 * thread of its own, which loops over reading a request, recording it, calling the script and
 * sending the reply. The mutex guards the recorded requests and the list of open sockets, and is
 * also held while the script runs. Teardown first ends the accepting thread, then wakes the
 * connection threads so that they can be joined.
 */
#include "cloud/stand_in.h"

#include "util/text.h"

#include <netinet/in.h>

namespace Testing {

namespace {

bool receiveMore(int socket, std::string &bytes) {
  char block[4096];
  const ssize_t count = recv(socket, block, sizeof block, 0);
  if (count > 0) bytes.append(block, count);
  return count > 0;
}

std::optional<Asked> receiveRequest(int socket) {
  std::string bytes;
  while (!Cloud::contains(bytes, "\r\n\r\n"))
    if (!receiveMore(socket, bytes)) return std::nullopt;
  const size_t headSize = bytes.find("\r\n\r\n");
  const auto lines = split(bytes.substr(0, headSize)), start = split(lines.at(0), ' ');

  Asked asked{.method = start.at(0), .body = bytes.substr(headSize + 4)};
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto [name, value] = Cloud::cut(lines[i], ':');
    asked.headers[Cloud::lowerCased(name)] = Cloud::trimSpace(value);
  }
  asked.url = Cloud::Url::parse(asked.header("host"), "http").value();
  std::tie(asked.url.path, asked.url.query) = Cloud::cut(start.at(1), '?');
  while (asked.body.size() < Cloud::parseDecimal(asked.header("content-length")).value_or(0))
    if (!receiveMore(socket, asked.body)) return std::nullopt;
  return asked;
}

/// False when the connection is to end.
bool sendReply(int socket, Reply reply, bool withBody) {
  // emplace keeps a content-length that the script has set. The size is that of the uncut body, so
  // a client can tell that a cut reply is short.
  reply.headers.emplace("content-length", std::to_string(reply.body.size()));
  std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
  for (const auto &[name, value] : reply.headers) bytes += name + ": " + value + "\r\n";
  bytes += "\r\n" + reply.body.substr(0, withBody ? reply.cutAfter : 0);
  if (reply.status != 0 && !sendAll(socket, bytes)) return false;
  const bool whole = reply.status != 0 && (!withBody || reply.cutAfter >= reply.body.size());
  // With stall the connection stays open, and the serving thread waits in recv until the client or
  // the destructor ends it.
  return whole || reply.stall;
}

} // namespace

std::string Asked::query(const std::string &name) const {
  for (const auto &[key, value] : url.queryPairs())
    if (key == name) return value;
  return "";
}

std::string Asked::header(const std::string &name) const { return headers.contains(name) ? headers.at(name) : ""; }

Reply fileReply(const Asked &asked, const std::string &contents) {
  size_t first = 0, last = SIZE_MAX;
  if (sscanf(asked.header("range").c_str(), "bytes=%zu-%zu", &first, &last) < 1) return {200, contents};
  const std::string total = "/" + std::to_string(contents.size());
  // Catches empty contents too, where size() - 1 below would wrap around.
  if (first >= contents.size()) return {416, "", {{"content-range", "bytes *" + total}}};
  // "bytes=2-" leaves last at SIZE_MAX; for 8 bytes it becomes 7, giving "bytes 2-7/8".
  last = std::min(last, contents.size() - 1);
  return {206,
          contents.substr(first, last - first + 1),
          {{"content-range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + total}}};
}

StandIn::StandIn(std::function<Reply(const Asked &)> script)
    : script_(std::move(script)), listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const sockaddr_in address{AF_INET, htons(port_), {htonl(INADDR_LOOPBACK)}};
  const int on = 1;
  setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener_.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) ||
      listen(listener_.get(), 256))
    throw std::runtime_error("the stand-in cannot listen");
  acceptor_ = std::jthread([this] {
    while (Util::UniqueFd socket{accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)}) {
      const std::lock_guard lock(mutex_);
      open_.push_back(socket.get());
      connections_.emplace_back(&StandIn::serve, this, std::move(socket));
    }
  });
}

StandIn::~StandIn() {
  shutdown(listener_.get(), SHUT_RDWR);
  acceptor_.join();
  // The lock ends with this body, before the connection threads are joined, since they need it to
  // leave serve().
  const std::lock_guard lock(mutex_);
  for (const int socket : open_) shutdown(socket, SHUT_RDWR);
}

std::vector<Asked> StandIn::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void StandIn::serve(Util::UniqueFd socket) {
  bool stalls = false;
  while (const auto asked = receiveRequest(socket.get())) {
    std::unique_lock lock(mutex_);
    requests_.push_back(*asked);
    // The script must not call requests(), which would lock the same mutex again.
    Reply reply = script_(*asked);
    lock.unlock();
    const bool withBody = asked->method != "HEAD";
    const bool breaksOff = reply.status == 0 || (withBody && reply.cutAfter < reply.body.size());
    if (!sendReply(socket.get(), std::move(reply), withBody)) break;
    if (breaksOff && !std::exchange(stalls, true)) ++stalled_;
  }
  if (stalls) --stalled_;
  const std::lock_guard lock(mutex_);
  // Taken off the list while the descriptor is still open, so the destructor cannot shut down a
  // number that has been reused.
  open_.remove(socket.get());
}

} // namespace Testing
