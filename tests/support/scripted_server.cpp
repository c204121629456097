/*
 * Runs one thread that accepts connections and one more per connection, which reads requests,
 * records them and sends what the script returns. One mutex guards the recorded requests and the
 * lists of clients and workers while these threads run. The destructor shuts the sockets down to
 * wake blocked calls, then joins the threads.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <stdexcept>

namespace Testing {

namespace {

/// Takes the next request, with its body, off what the client sends; empty when the client has gone.
std::string nextRequest(int client, std::string &pending) {
  while (true) {
    if (const size_t end = pending.find("\r\n\r\n"); end != pending.npos) {
      // The leading "0" turns an absent header into 0 and leaves "12" as 12, read as decimal.
      // Bytes beyond this request stay in `pending` for the next call.
      const size_t size = end + 4 + std::stoull("0" + headerOf(pending.substr(0, end + 4), "Content-Length"));
      if (pending.size() >= size) return std::exchange(pending, pending.substr(size)).substr(0, size);
    }
    char block[65536];
    const ssize_t count = ::recv(client, block, sizeof block, 0);
    if (count <= 0) return "";
    pending.append(block, count);
  }
}

bool sendReply(int client, const ScriptedServer::Reply &reply) {
  if (reply.perKiB.count() == 0) return sendAll(client, reply.bytes);
  // 2500 bytes go out as 1024, 1024 and 452, with a pause before each piece.
  for (std::string_view rest = reply.bytes; !rest.empty(); rest.remove_prefix(std::min<size_t>(rest.size(), 1024))) {
    std::this_thread::sleep_for(reply.perKiB);
    if (!sendAll(client, rest.substr(0, 1024))) return false;
  }
  return true;
}

} // namespace

ScriptedServer::ScriptedServer(Script script)
    : script_(std::move(script)), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  auto *raw = reinterpret_cast<sockaddr *>(&address);
  socklen_t size = sizeof address;
  // Port 0 lets the system choose one, and `getsockname` writes the choice back into `address`.
  if (::bind(listener_.get(), raw, size) || ::listen(listener_.get(), 64) || ::getsockname(listener_.get(), raw, &size))
    throw std::runtime_error("the scripted server cannot listen");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread(&ScriptedServer::acceptClients, this);
}

ScriptedServer::ScriptedServer(std::vector<Reply> replies)
    : ScriptedServer(Script([replies = std::move(replies)](const std::string &, size_t index) {
        // With two replies, requests 0, 1, 2 and 3 get replies 0, 1, 1 and 1.
        return replies[std::min(index, replies.size() - 1)];
      })) {}

ScriptedServer::~ScriptedServer() {
  ::shutdown(listener_.get(), SHUT_RDWR);
  // Once the acceptor has ended, neither list can grow, so the loops below need no lock. Holding
  // it would block a worker that needs it to finish.
  acceptor_.join();
  for (const Util::UniqueFd &client : clients_) ::shutdown(client.get(), SHUT_RDWR);
  for (std::thread &worker : workers_) worker.join();
}

void ScriptedServer::acceptClients() {
  while (Util::UniqueFd client{::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)}) {
    const std::lock_guard lock(mutex_);
    workers_.emplace_back(&ScriptedServer::serve, this, client.get());
    // The descriptors are kept until destruction, so `connections` also counts connections that
    // have ended.
    clients_.push_back(std::move(client));
  }
}

void ScriptedServer::serve(int client) {
  for (std::string pending, request; !(request = nextRequest(client, pending)).empty();) {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    // The script runs under the mutex, which keeps `index` in step with the record, so it must not
    // call `requests` or `connections` itself. The reply is sent after the unlock, so that a slow
    // one does not hold up other clients.
    const Reply reply = script_(request, requests_.size() - 1);
    lock.unlock();
    if (!sendReply(client, reply) || reply.close) break;
  }
  ::shutdown(client, SHUT_RDWR);
}

std::vector<std::string> ScriptedServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

size_t ScriptedServer::connections() const {
  const std::lock_guard lock(mutex_);
  return clients_.size();
}

std::string httpResponse(std::string_view status, std::string_view body, std::string_view headers,
                         std::optional<uint64_t> announced) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " + std::to_string(announced.value_or(body.size())) +
         "\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

std::string headerOf(std::string_view message, std::string_view name) {
  // The line break in front keeps "Range" from matching inside "Content-Range".
  const std::string opening = "\r\n" + std::string(name) + ": ";
  const size_t start = message.find(opening);
  if (start == message.npos) return "";
  message.remove_prefix(start + opening.size());
  return std::string(message.substr(0, message.find('\r')));
}

} // namespace Testing
