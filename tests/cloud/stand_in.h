// A scripted HTTP server in the test's own process, for what no real server on this machine does.
#pragma once

#include "support/network.h"
#include "transport/http.h"

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace Testing {

struct Asked {
  /// A parameter of the query, or a header by its lower-case name; empty when absent.
  std::string query(const std::string &name) const;
  std::string header(const std::string &name) const;

  std::string method;
  /// Built from the Host header and the target.
  Cloud::Url url;
  Cloud::Headers headers;
  std::string body;
};

struct Reply {
  int status = 200;
  std::string body;
  Cloud::Headers headers;
  /// Breaks off after that many bytes of the body.
  size_t cutAfter = std::string::npos;
  /// Then stays silent instead of closing. With status 0 not even the head is sent.
  bool stall = false;
};

/// The whole file, or the "bytes=FIRST-LAST" of it that was asked for.
Reply fileReply(const Asked &asked, const std::string &contents);

class StandIn {
public:
  /// The script is called for one request at a time.
  explicit StandIn(std::function<Reply(const Asked &)> script);
  ~StandIn();

  std::string url(std::string_view path = "") const { return loopbackUrl(port_, path); }
  std::vector<Asked> requests() const;
  /// Connections whose reply has been sent up to where it breaks off, and that stay silent since.
  size_t stalled() const { return stalled_; }

private:
  void serve(Util::UniqueFd socket);

  const std::function<Reply(const Asked &)> script_;
  const uint16_t port_ = freePort();
  Util::UniqueFd listener_;
  mutable std::mutex mutex_;
  std::vector<Asked> requests_;
  std::list<int> open_;
  std::atomic<size_t> stalled_ = 0;
  std::list<std::jthread> connections_;
  std::jthread acceptor_;
};

} // namespace Testing
