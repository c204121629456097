/*
 * Reads and writes bit strings kept as bytes plus a bit position. In bitstream, get is peek plus a
 * step forward, and the Exp-Golomb readers first measure the code with golombLength, so a missing
 * or cut-off code becomes a read of 0 bits, which gives 0 and moves nothing. bitWriter grows its
 * bytes before it stores into them, and bitstreamLSBF shifts a small window instead.
 */
#include "base/bitstream.h"

#include "base/bitfields.h"
#include "base/log.h"

#include <algorithm>
#include <bit>
#include <new>

namespace Utils {
namespace {

/// The length of the Exp-Golomb code at the reader's position; 0 if no whole code is there.
size_t golombLength(const bitstream &bits) {
  // At most 63 leading zeros are accepted. Such a code is 127 bits long, and its value, from the
  // first 1 on, just fills the 64 bits that peek can return.
  const size_t limit = std::min<uint64_t>(bits.size(), 64);
  size_t zeros = 0;
  while (zeros < limit && !bits.peekOffset(zeros)) ++zeros;
  return zeros < limit && 2 * zeros + 1 <= bits.size() ? 2 * zeros + 1 : 0;
}

// Maps 2 to 1, 3 to -1, 4 to 2 and 5 to -2. Both 1, the code for zero, and 0, for no code, give 0.
int64_t signedGolomb(uint64_t codePlusOne) {
  const auto magnitude = static_cast<int64_t>(codePlusOne / 2);
  return codePlusOne % 2 ? -magnitude : magnitude;
}

} // namespace

bool bitstream::append(std::string_view bytes) {
  if (!checkBufferSize(data.size() + bytes.size())) return false;
  data += bytes;
  return true;
}

bool bitstream::appendPreventEmulation(std::string_view bytes) {
  constexpr std::string_view kEscape("\0\0\3", 3);
  if (!checkBufferSize(data.size() + bytes.size())) return false;
  for (size_t at; (at = bytes.find(kEscape)) != std::string_view::npos; bytes.remove_prefix(at + 3)) {
    data += bytes.substr(0, at + 2);
  }
  data += bytes;
  return true;
}

bool bitstream::checkBufferSize(uint64_t bytes) {
  if (bytes > UINT32_MAX) return false;
  try {
    // At least doubling the capacity keeps a run of small appends from copying the data each time.
    if (bytes > data.capacity()) data.reserve(std::max<size_t>(bytes, 2 * data.capacity()));
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

uint64_t bitstream::get(size_t count) {
  if (count > size()) return 0;
  const uint64_t value = peek(count);
  bitOffset += count;
  return value;
}

uint64_t bitstream::peek(size_t count) const {
  if (count > 64) VESK_LOG(Warn, "Can not read %d bits into a long long unsigned int!", static_cast<int>(count));
  if (count > size()) {
    VESK_LOG(Error, "Not enough bits left in stream. Left: %d requested: %d", static_cast<int>(size()),
             static_cast<int>(count));
    return 0;
  }
  return count ? Bit::getMSB(data.data(), bitOffset, count) : 0;
}

uint64_t bitstream::peekOffset(size_t distance) const {
  if (distance >= size()) return 0;
  const uint64_t bit = bitOffset + distance;
  return data[bit / 8] >> (7 - bit % 8) & 1;
}

void bitstream::skip(size_t count) { bitOffset = count <= size() ? bitOffset + count : data.size() * 8; }

void bitstream::clear() {
  data.clear();
  bitOffset = 0;
}

void bitstream::flush() {
  data.erase(0, bitOffset / 8);
  bitOffset %= 8;
}

int64_t bitstream::getExpGolomb() { return signedGolomb(golombGetter()); }
int64_t bitstream::peekExpGolomb() const { return signedGolomb(golombPeeker()); }
uint64_t bitstream::golombGetter() { return get(golombLength(*this)); }
uint64_t bitstream::golombPeeker() const { return peek(golombLength(*this)); }
// For 4, value + 1 is 5, which has 3 bits, so the code takes 5. The | 1 matters only when value +
// 1 wraps to 0.
uint64_t bitstream::bitSizeUExpGolomb(uint64_t value) { return 2 * std::bit_width((value + 1) | 1) - 1; }

void bitWriter::append(uint64_t value, size_t count) {
  data.resize((bitCount + count + 7) / 8);
  Bit::setMSB(data.data(), bitCount, count, value);
  bitCount += count;
}

void bitWriter::append(std::string_view bytes) {
  for (const char byte : bytes) append(static_cast<uint8_t>(byte), 8);
}

void bitWriter::appendUExpGolomb(uint64_t value) { append(value + 1, UExpGolombEncodedSize(value)); }

void bitWriter::appendExpGolomb(int64_t value) {
  // Unsigned arithmetic wraps without harm: 2 becomes code number 3, and -2 becomes 4.
  const uint64_t doubled = 2 * static_cast<uint64_t>(value);
  appendUExpGolomb(value > 0 ? doubled - 1 : -doubled);
}

void bitWriter::clear() { *this = {}; }

void bitstreamLSBF::append(std::string_view bytes) {
  // Read bytes are dropped only once they exceed half of the data, so that small appends do not
  // each move the rest.
  if (bitOffset / 8 > data.size() / 2) {
    data.erase(0, bitOffset / 8);
    bitOffset %= 8;
  }
  data += bytes;
}

uint64_t bitstreamLSBF::get(size_t count) {
  if (!canRead(count)) return 42;
  const uint64_t value = peek(count);
  bitOffset += count;
  return value;
}

uint64_t bitstreamLSBF::peek(size_t count) const {
  if (!canRead(count)) return 0;
  // Up to 7 bits already read plus 32 wanted make 39, so 5 bytes are enough. Near the end, copy
  // fills fewer and the rest stay zero.
  char window[5] = {};
  data.copy(window, sizeof window, bitOffset / 8);
  return Bit::loadLittleEndian(window, sizeof window) >> bitOffset % 8 & ((uint64_t{1} << count) - 1);
}

void bitstreamLSBF::skip(size_t count) {
  if (canRead(count)) bitOffset += count;
}

void bitstreamLSBF::clear() { *this = {}; }

} // namespace Utils
