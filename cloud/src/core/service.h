// What a storage service must do. `Operator` stands in front of it.
#pragma once

#include "core/error.h"
#include "util/size.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Cloud {

/// Every wait for a service ends, with `cancelledError()` or any other, when a stop is requested.
using Stop = std::stop_token;

struct Metadata {
  bool dir = false;
  /// A file's size, at most `kMaxFileSize`; nothing for a folder, or where the service does not tell it in a form that
  /// can be read.
  std::optional<uint64_t> size;
};

/// One item of a folder.
struct Entry {
  std::string name;
  Metadata metadata;
};

/// Returns false when it wants no more.
using EntrySink = std::function<bool(Entry)>;

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;

  uint64_t last() const { return offset + length - 1; }
};

/// The most that a stream gathers at a time.
inline constexpr size_t kChunkSize = 256 * 1024;

class ByteStream {
public:
  virtual ~ByteStream() = default;
  /// The next bytes, valid until the next call; empty at the end. A transfer that breaks off throws.
  virtual std::string_view next() = 0;
};

/// Called from many threads at once; fails by throwing `Error`.
///
/// A path is not encoded, has no slash at either end, and no empty, "." or ".." segment from the caller. It begins
/// with the `root` setting unless the scheme applies that itself. Only `list` is ever asked about the root.
class Service {
public:
  virtual ~Service() = default;

  /// One level, without the folder itself. Fetches no further page once the sink has had enough.
  virtual void list(const std::string &folder, const EntrySink &sink, const Stop &stop) = 0;
  virtual Metadata stat(const std::string &path, const Stop &stop) = 0;
  /// The range is not empty and ends below 2^63. The stream ends early where the file does, and may be null when the
  /// range starts beyond it. The service outlives the stream.
  virtual std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &stop) = 0;
  /// A URL that alone reads the file for that long.
  virtual std::string presign(const std::string & /*path*/, uint64_t /*seconds*/, const Stop &) {
    throw Error(ErrorKind::Unsupported, "this service cannot presign");
  }
};

} // namespace Cloud
