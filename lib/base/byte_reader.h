// Views of bytes, and the one bounded reader that all untrusted bytes go through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace Util {

using Bytes = std::span<const uint8_t>;

inline Bytes asBytes(const void *data, size_t size) { return {static_cast<const uint8_t *>(data), size}; }
inline Bytes asBytes(std::string_view text) { return asBytes(text.data(), text.size()); }
inline std::string_view asText(Bytes bytes) { return {reinterpret_cast<const char *>(bytes.data()), bytes.size()}; }

/// A cursor over bytes that it does not own. A read that does not fit gives nothing, consumes nothing and marks the
/// reader as failed, so a parser can test each result, or read a run of fixed fields and test `ok()` once.
class ByteReader {
public:
  ByteReader() = default;
  explicit ByteReader(Bytes bytes) : bytes_(bytes) {}
  explicit ByteReader(std::string_view text) : bytes_(asBytes(text)) {}
  ByteReader(const void *data, size_t size) : bytes_(asBytes(data, size)) {}

  size_t position() const { return position_; }
  size_t remaining() const { return bytes_.size() - position_; }
  bool empty() const { return remaining() == 0; }
  /// No read has failed so far.
  bool ok() const { return ok_; }
  /// The bytes not yet consumed.
  Bytes rest() const { return bytes_.subspan(position_); }

  std::optional<Bytes> take(uint64_t count) {
    if (count > remaining()) {
      ok_ = false;
      return std::nullopt;
    }
    position_ += count;
    return bytes_.subspan(position_ - count, count);
  }

  std::optional<std::string_view> text(uint64_t count) {
    const auto bytes = take(count);
    return bytes ? std::optional(asText(*bytes)) : std::nullopt;
  }

  bool skip(uint64_t count) { return take(count).has_value(); }

  /// An unsigned integer of `width` bytes, at most 8.
  std::optional<uint64_t> bigEndian(size_t width) {
    const auto bytes = take(width);
    if (!bytes) return std::nullopt;
    uint64_t value = 0;
    for (const uint8_t byte : *bytes) value = value << 8 | byte;
    return value;
  }

  std::optional<uint64_t> littleEndian(size_t width) {
    const auto bytes = take(width);
    if (!bytes) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | (*bytes)[i];
    return value;
  }

  /// The bytes behind a big-endian length of `width` bytes. The length stays consumed when they are cut short.
  std::optional<Bytes> lengthPrefixed(size_t width) {
    const auto size = bigEndian(width);
    return size ? take(*size) : std::nullopt;
  }

  /// Big-endian fields that read as 0 when they do not fit.
  uint8_t u8() { return static_cast<uint8_t>(bigEndian(1).value_or(0)); }
  uint16_t u16() { return static_cast<uint16_t>(bigEndian(2).value_or(0)); }
  uint32_t u24() { return static_cast<uint32_t>(bigEndian(3).value_or(0)); }
  uint32_t u32() { return static_cast<uint32_t>(bigEndian(4).value_or(0)); }
  uint64_t u64() { return bigEndian(8).value_or(0); }

private:
  Bytes bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

} // namespace Util
