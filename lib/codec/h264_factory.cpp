// Cutting H.264 NAL units out of buffers and files.
#include "base/bitfields.h"
#include "base/log.h"
#include "codec/h264_units.h"

#include <algorithm>
#include <string_view>

namespace h264 {
namespace {

// Cuts one NAL unit at a time out of a memory buffer or a file, either between Annex B start codes
// or after a 4-byte length, and builds the unit class that fits its type. The buffer path advances
// the caller's offset; the file path relies on the file position instead. Null means that no unit
// was cut, but the offset or position may have moved all the same.
constexpr std::string_view kStartCode("\0\0\1", 3);
constexpr size_t kPrefixSize = 4;
constexpr size_t kFileWindow = 1 << 20;

std::unique_ptr<nalUnit> makeUnit(std::string_view unit) {
  switch (unit.empty() ? 0 : unitType(unit[0])) {
  case kSlice:
  case kIdrSlice:
  case kAuxSlice: return std::make_unique<codedSliceUnit>(unit.data(), unit.size());
  case kSei: return std::make_unique<seiUnit>(unit.data(), unit.size());
  case kSps: return std::make_unique<spsUnit>(unit.data(), unit.size());
  case kPps: return std::make_unique<ppsUnit>(unit.data(), unit.size());
  default: return std::make_unique<nalUnit>(unit.data(), unit.size());
  }
}

/// Moves past a start code at `offset`, if there is one; false when zeros lead to something else.
bool skipStartCode(std::string_view data, size_t &offset) {
  // One or more zeros and then a 1 count as a start code. No zeros, or zeros up to the end of the
  // data, leave the offset alone, so a call that resumes at a header byte passes too.
  const size_t end = data.find_first_not_of('\0', offset);
  if (end == offset || end == data.npos) {
    return true;
  }
  if (data[end] != 1) {
    return false;
  }
  offset = end + 1;
  return true;
}

/// The length of the unit that `data` starts with, less trailing zeros; 0 when its end is not there.
size_t sizeToNextStartCode(std::string_view data) {
  // Starts at 1, as a unit has at least its header byte. In 65 88 00 00 00 01 the match is at 3
  // and the last non-zero byte at 1, so the size is 2.
  const size_t next = data.find(kStartCode, 1);
  if (next == data.npos) {
    return 0;
  }
  const size_t lastByte = data.find_last_not_of('\0', next);
  return lastByte == data.npos ? 1 : lastByte + 1;
}

/// Reads up to `size` bytes, allocating only as they arrive. Stops early once they hold `marker`.
std::string readUpTo(FILE *file, size_t size, std::string_view marker = {}) {
  std::string bytes;
  char piece[4096];
  while (const size_t count = fread(piece, 1, std::min(sizeof piece, size - bytes.size()), file)) {
    // Backs up by the marker's length, so that a marker split over two pieces is still found.
    const size_t searched = bytes.size() - std::min(bytes.size(), marker.size());
    bytes.append(piece, count);
    if (!marker.empty() && bytes.find(marker, searched) != bytes.npos) break;
  }
  return bytes;
}

std::unique_ptr<nalUnit> readAnnexBUnit(FILE *file) {
  const off_t start = ftello(file);
  const std::string window = readUpTo(file, kFileWindow, kStartCode);
  if (window.empty()) {
    return nullptr;
  }
  size_t size = window.find(kStartCode);
  if (size == window.npos) {
    if (!feof(file)) {
      VESK_LOG(Fail, "NAL Unit of over 1MB, unexpected behaviour until next AnnexB boundary in file");
      return nullptr;
    }
    size = window.size();
  } else if (size && !window[size - 1]) {
    // This zero opens a 4-byte start code. The seek below returns to it, so the next call reads a
    // whole prefix.
    --size;
  }
  fseeko(file, start + static_cast<off_t>(size), SEEK_SET);
  return makeUnit({window.data(), size});
}

std::unique_ptr<nalUnit> readSizedUnit(FILE *file, size_t size) {
  const std::string unit = readUpTo(file, size);
  if (!size || unit.size() < size) {
    return nullptr;
  }
  // Only an SPS gets its fields parsed here; other types come back as plain units.
  return unitType(unit[0]) == kSps ? makeUnit(unit) : std::make_unique<nalUnit>(unit.data(), size);
}

} // namespace

std::unique_ptr<nalUnit> nalFactory(const char *data, size_t len, size_t &offset, bool annexB) {
  const std::string_view buffer(data, len);
  if (annexB && !skipStartCode(buffer, offset)) {
    VESK_LOG(Fail, "Encountered bullshit AnnexB data..?");
    return nullptr;
  }
  const std::string_view rest = buffer.substr(std::min(offset, len));
  // Annex B needs 4 bytes as well: one of the unit and three of the next start code. It also keeps
  // the subtraction below from wrapping.
  if (rest.size() < kPrefixSize) {
    VESK_LOG(Warn, "Not at least 4 bytes available - cancelling");
    return nullptr;
  }
  const size_t size = annexB ? sizeToNextStartCode(rest) : Bit::btohl(rest.data());
  const size_t prefix = annexB ? 0 : kPrefixSize;
  if (size > rest.size() - prefix) {
    VESK_LOG(Warn, "Not at least 4+%zu bytes available - cancelling", size);
    return nullptr;
  }
  offset += prefix + size;
  // In Annex B this means that no start code follows yet. The offset then stays on the header
  // byte, ready for a call with more data.
  if (!size) {
    VESK_LOG(Warn, "Cannot determine packet length - cancelling");
    return nullptr;
  }
  return makeUnit(rest.substr(prefix, size));
}

std::unique_ptr<nalUnit> nalFactory(FILE *file, bool annexB) {
  const std::string prefix = readUpTo(file, kPrefixSize);
  if (prefix.size() < kPrefixSize) {
    return nullptr;
  }
  if (!annexB) {
    return readSizedUnit(file, Bit::btohl(prefix.data()));
  }
  const bool shortStartCode = prefix[2] == 1;
  // The fourth byte read is already the unit's header, so it goes back.
  if (shortStartCode) {
    fseeko(file, -1, SEEK_CUR);
  }
  return readAnnexBUnit(file);
}

} // namespace h264
