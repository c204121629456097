// Readers and a writer of bit strings, with the Exp-Golomb codes of H.264 and H.265.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Utils {

/// Reads its own copy of the bytes, most significant bit first. A read past the end gives 0 and
/// consumes nothing.
class bitstream {
public:
  /// False, with nothing added, if the stream cannot grow that far.
  bool append(const char *bytes, size_t length) { return append({bytes, length}); }
  bool append(std::string_view bytes);
  /// Appends without the 03 of every 00 00 03.
  bool appendPreventEmulation(const char *bytes, size_t length) { return appendPreventEmulation({bytes, length}); }
  bool appendPreventEmulation(std::string_view bytes);
  /// Makes room for `bytes` bytes in all; a stream holds less than 4 GiB.
  bool checkBufferSize(uint64_t bytes);

  /// The number of unread bits.
  uint64_t size() const { return bitOffset < data.size() * 8 ? data.size() * 8 - bitOffset : 0; }
  uint64_t get(size_t count);
  uint64_t peek(size_t count) const;
  /// The single bit `distance` places ahead.
  uint64_t peekOffset(size_t distance) const;
  /// Stops at the end.
  void skip(size_t count);
  uint64_t getOffset() const { return bitOffset; }
  void setOffset(uint64_t bits) { bitOffset = bits; }
  void clear();
  /// Drops the whole bytes that have been read.
  void flush();

  /// ue(v); all ones, with nothing consumed, if no whole code is there.
  uint64_t getUExpGolomb() { return golombGetter() - 1; }
  uint64_t peekUExpGolomb() const { return golombPeeker() - 1; }
  /// se(v); 0, with nothing consumed, if no whole code is there.
  int64_t getExpGolomb();
  int64_t peekExpGolomb() const;
  /// The code number plus one; 0 if no whole code is there.
  uint64_t golombGetter();
  uint64_t golombPeeker() const;
  static uint64_t bitSizeUExpGolomb(uint64_t value);

private:
  std::string data;
  uint64_t bitOffset = 0;
};

/// Writes bits, most significant first.
class bitWriter {
public:
  /// The number of bits written.
  uint64_t size() const { return bitCount; }
  /// The low `count` bits of `value`.
  void append(uint64_t value, size_t count);
  void append(std::string_view bytes);
  void appendUExpGolomb(uint64_t value);
  void appendExpGolomb(int64_t value);
  static uint64_t UExpGolombEncodedSize(uint64_t value) { return bitstream::bitSizeUExpGolomb(value); }
  void clear();
  /// The last byte is filled up with zero bits.
  std::string str() const { return data; }

private:
  std::string data;
  uint64_t bitCount = 0;
};

/// Reads bits least significant first, at most 32 at a time. A request for more than that, or for
/// more than is left, consumes nothing.
class bitstreamLSBF {
public:
  void append(const char *bytes, size_t length) { append({bytes, length}); }
  void append(std::string_view bytes);
  /// The number of unread bits.
  uint64_t size() const { return data.size() * 8 - bitOffset; }
  /// 42 for an impossible request.
  uint64_t get(size_t count);
  /// 0 for an impossible request.
  uint64_t peek(size_t count) const;
  void skip(size_t count);
  void clear();

private:
  bool canRead(size_t count) const { return count <= 32 && count <= size(); }

  std::string data;
  uint64_t bitOffset = 0;
};

} // namespace Utils
