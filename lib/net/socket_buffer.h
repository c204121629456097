// Received bytes that wait for a parser, kept in parts that end after a splitter (a line break unless changed).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace Util {
class ResizeablePointer;
}

namespace Socket {

class Buffer {
public:
  /// `append` makes no part larger than this.
  static constexpr size_t kPartSize = 4096;
  /// Above this many parts `append` warns, and a connection compacts instead of reading.
  static constexpr size_t kCrowded = 5000;

  /// Appended data is cut after each occurrence. Empty means binary mode: cut by size alone.
  std::string splitter = "\n";

  /// The number of parts, not of bytes.
  uint32_t size();
  /// The number of bytes, or `max` when there are more.
  uint32_t bytes(uint32_t max) const;
  /// The bytes up to and including the oldest part that ends in the splitter; 0 when none does.
  uint32_t bytesToSplit() const;
  /// False for an empty buffer, even when `count` is 0.
  bool available(size_t count) const;

  void append(std::string_view data);
  void append(const char *data, size_t length) { append({data, length}); }
  /// Puts `data`, uncut, in front of everything else.
  void prepend(std::string_view data);
  void prepend(const char *data, size_t length) { prepend({data, length}); }

  /// Discards up to `count` bytes.
  void skip(size_t count);
  /// These three take or copy exactly `count` bytes, and nothing when fewer are there.
  std::string remove(size_t count);
  void remove(Util::ResizeablePointer &destination, size_t count);
  std::string copy(size_t count) const;
  /// Appends up to `count` bytes to `destination` and tells how many.
  size_t copy(Util::ResizeablePointer &destination, size_t count) const;

  /// The oldest part, which the caller may shorten or empty. An empty text when there is none.
  std::string &get();
  /// Joins parts to the oldest until it ends in a line feed; false when they ran out first.
  bool gatherLine();

  void clear() { parts.clear(); }
  /// Merges small parts. False when that cannot help, and the owner should give up on its peer.
  bool compact();

private:
  size_t countUpTo(size_t max) const;

  /// Oldest first.
  std::deque<std::string> parts;
  std::string nothing;
};

} // namespace Socket
