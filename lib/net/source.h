// The kinds of source behind `URIReader`, reduced to the little that differs between them.
#pragma once

#include "net/urireader.h"

namespace HTTP {

class Source {
public:
  virtual ~Source() = default;

  /// Some bytes, or none when a brief wait brought none. Not called once the source has `ended`.
  virtual size_t read(std::span<char> destination) = 0;
  /// Only called when `seekable`.
  virtual bool seek(uint64_t target) {
    position = target;
    return true;
  }
  virtual bool seekRange(uint64_t target, uint64_t) { return seek(target); }
  virtual bool ended() const { return !error.empty() || position >= size; }
  /// What `URIReader::getPos` tells.
  virtual uint64_t reportedPosition() const { return position; }
  /// Whether `readSome` hands over what has arrived, rather than what was asked for.
  virtual bool setsOwnPace() const { return false; }
  virtual std::string host() const { return ""; }
  virtual std::string binHost() const { return ""; }

  uint64_t size = URIReader::kUnknownSize;
  bool seekable = false;
  /// Why the source did not open, or broke off.
  std::string error;

protected:
  /// Logs the reason, and keeps it.
  [[gnu::format(printf, 2, 3)]] void fail(const char *format, ...);

  uint64_t position = 0;
};

/// Each gives a source, whose `error` tells whether it opened.
std::unique_ptr<Source> openFileSource(const std::string &path);
/// Adopts `fd`; a negative one fails with the text of `errno`.
std::unique_ptr<Source> openStreamSource(int fd, const URL &url);
std::unique_ptr<Source> openHttpSource(const URL &url, const std::string &userAgent);
std::unique_ptr<Source> openVlcSource(const URL &url);

} // namespace HTTP
