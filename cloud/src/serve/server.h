// The loopback HTTP server through which a media player reads a storage's files by ranges.
#pragma once

#include "core/operator.h"

namespace Cloud {

class RangeServer {
public:
  /// Listens on a free port of 127.0.0.1, under a new random token; throws std::system_error.
  explicit RangeServer(std::shared_ptr<const Operator> storage);
  RangeServer(const RangeServer &) = delete;
  /// The port is closed on return. Transfers are told to end, and are not waited for.
  ~RangeServer();

  /// "http://127.0.0.1:PORT/TOKEN/".
  const std::string &baseUrl() const { return baseUrl_; }

  struct Listener;

private:
  std::string baseUrl_;
  std::shared_ptr<Listener> listener_;
};

} // namespace Cloud
