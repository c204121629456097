// The bytes of a media source, read at any position by any thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace Vesk {

/// Says why a source cannot be used, in words for its user. It never leaves the input.
struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Source {
public:
  /// Anything that `HTTP::URIReader` can seek in. Like the other operations, this throws `SourceError`.
  static std::unique_ptr<Source> open(const std::string &location);
  virtual ~Source() = default;

  virtual uint64_t size() const = 0;
  /// Fills all of `destination`.
  virtual void read(uint64_t position, std::span<char> destination) = 0;
  /// Fills the pieces, one after the other, with what lies from `position` on.
  virtual void readPieces(uint64_t position, std::span<const std::span<char>> pieces);
  /// The same for one of many small pieces that lie far apart; what is between them is not fetched.
  virtual void readApart(uint64_t position, std::span<char> destination) { read(position, destination); }
  /// Fails when the source is known to be gone, or no longer what was opened.
  virtual void verify() const {}

  struct LocalFile {
    std::string path;
    /// Changes whenever the contents do.
    std::string revision;
    uint64_t size;
  };
  /// Only a local file gains from being read by several threads at once, or may have a header cache.
  virtual std::optional<LocalFile> localFile() const { return std::nullopt; }
};

} // namespace Vesk
