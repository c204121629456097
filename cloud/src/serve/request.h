// The little of HTTP/1.1 that the range server reads.
#pragma once

#include "core/service.h"

#include <optional>

namespace Cloud {

/// "FIRST-LAST", "FIRST-" or "-COUNT".
struct RangeHeader {
  /// The bytes meant in a file of that size; nothing when there are none.
  std::optional<ByteRange> within(uint64_t size) const;

  bool operator==(const RangeHeader &) const = default;

  std::optional<uint64_t> first, second;
};

struct Request {
  bool operator==(const Request &) const = default;

  std::string method;
  /// The target's first segment.
  std::string token;
  /// "/" and the rest of the target, decoded and without the query.
  std::string path;
  std::optional<RangeHeader> range;
};

/// Holds at most one line of 16 KiB. Header lines beyond their first 16 KiB are not looked at.
class RequestParser {
public:
  enum class State { Incomplete, Complete, Malformed };

  /// Takes the next bytes; none for the end of the stream, after which the state is final.
  State feed(std::string_view bytes);
  const Request &request() const { return request_; }

private:
  static constexpr size_t kBudget = 16384;

  State endLine();
  State readRequestLine(std::string_view line);
  State readHeader(std::string_view line);

  State state_ = State::Incomplete;
  bool inHeaders_ = false;
  size_t budget_ = kBudget;
  std::string line_;
  Request request_;
};

} // namespace Cloud
