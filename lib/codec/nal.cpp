#include "codec/nal.h"

#include "base/byte_reader.h"

#include <algorithm>

namespace nalu {

std::deque<nalData> listUnits(const char *data, size_t len, uint8_t (*typeOf)(uint8_t)) {
  constexpr size_t kPrefixSize = 4;
  std::deque<nalData> units;
  Util::ByteReader frame(data, len);
  while (frame.remaining() >= kPrefixSize + 2) {
    const uint8_t firstByte = frame.rest()[kPrefixSize];
    const auto unit = frame.lengthPrefixed(kPrefixSize);
    if (!unit) {
      break;
    }
    units.push_back({typeOf(firstByte), unit->size()});
  }
  return units;
}

size_t prefixSizeAt(std::string_view config, size_t position) {
  return config.size() > position ? (config[position] & 3) + 1 : 4;
}

bool fillsFrame(std::string_view frame, size_t prefixSize) {
  Util::ByteReader units(frame);
  while (units.remaining() >= prefixSize) {
    // Every unit opens with its header, so a length of 0 is a sign of a wrong prefix size.
    const auto unit = units.lengthPrefixed(prefixSize);
    if (!unit || unit->empty()) return false;
  }
  // Some muxers pad a frame with zeros after its last unit; too few to hold a prefix, they cannot start one.
  return units.empty() || (units.position() && std::ranges::all_of(units.rest(), [](auto byte) { return !byte; }));
}

std::string removeEmulationPrevention(const std::string &nal) {
  std::string plain = nal.substr(0, 2);
  size_t zeros = 0;
  for (size_t i = 2; i < nal.size(); ++i) {
    if (zeros < 2 || nal[i] != 3) {
      plain += nal[i];
    }
    zeros = nal[i] ? 0 : zeros + 1;
  }
  return plain;
}

std::string addEmulationPrevention(const std::string &nal) {
  std::string escaped;
  for (const char byte : nal) {
    if (static_cast<uint8_t>(byte) <= 3 && escaped.ends_with(std::string_view("\0\0", 2))) {
      escaped += '\3';
    }
    escaped += byte;
  }
  return escaped;
}

} // namespace nalu
