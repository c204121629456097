#include "ts/ts_packet.h"

#include "base/byte_writer.h"
#include "codec/adts.h"

#include <optional>

namespace TS {
namespace {

enum StreamId : uint8_t { kPrivateStream1 = 0xBD, kAudioStream = 0xC0, kVideoStream = 0xE0, kMetadataStream = 0xFC };

struct PesHeader {
  StreamId streamId;
  size_t length;
  uint64_t bytesPerSecond;
  uint64_t pts;
  std::optional<uint64_t> dts = std::nullopt;
  bool aligned = true;
};

/// A 33-bit time in three pieces between marker bits, behind a four-bit tag.
void appendTime(std::string &out, uint64_t tag, uint64_t time) {
  Util::appendBigEndian(
      out, tag << 36 | (time >> 30 & 7) << 33 | (time >> 15 & 0x7FFF) << 17 | (time & 0x7FFF) << 1 | 0x01'0001'0001, 5);
}

void appendPesHeader(std::string &out, const PesHeader &pes) {
  const uint64_t rate = std::min<uint64_t>(pes.bytesPerSecond / 50, 0x3FFFFF);
  const size_t optionalSize = (pes.dts ? 10 : 5) + (rate ? 3 : 0);
  const size_t length = pes.length + 3 + optionalSize;

  char fixed[9] = {0, 0, 1, static_cast<char>(pes.streamId)};
  if (pes.length && length <= 0xFFFF) {
    Util::storeBigEndian(fixed + 4, length, 2);
  }
  fixed[6] = static_cast<char>(pes.aligned ? 0x84 : 0x80);
  fixed[7] = static_cast<char>((pes.dts ? 0xC0 : 0x80) | (rate ? 0x10 : 0));
  fixed[8] = static_cast<char>(optionalSize);
  out.append(fixed, sizeof fixed);

  appendTime(out, pes.dts ? 3 : 2, pes.pts);
  if (pes.dts) {
    appendTime(out, 1, *pes.dts);
  }
  if (rate) {
    Util::appendBigEndian(out, rate << 1 | 0x800001, 3);
  }
}

std::string pesHeader(const PesHeader &pes) {
  std::string header;
  appendPesHeader(header, pes);
  return header;
}

} // namespace

bool Packet::growAdaptationField(size_t size) {
  const size_t current = adaptationSize();
  if (size <= current) {
    return true;
  }
  const size_t added = size - current;
  if (added > getBytesFree() || kHeaderSize + current > position) {
    return false;
  }

  uint8_t *payload = bytes.data() + kHeaderSize + current;
  std::memmove(payload + added, payload, position - kHeaderSize - current);
  std::memset(payload, 0xFF, added);
  position += static_cast<uint32_t>(added);
  bytes[3] |= kHasAdaptationField;
  bytes[4] = static_cast<uint8_t>(size - 1);
  const bool flagsAreNew = current < 2 && size >= 2;
  if (flagsAreNew) {
    bytes[5] = 0;
  }
  return true;
}

void Packet::setPCR(uint64_t value) {
  constexpr uint8_t kHasPcr = 0x10;
  if (!growAdaptationField(8)) {
    return;
  }
  bytes[5] |= kHasPcr;
  Util::storeBigEndian(&bytes[6], (value / 300 & kClockMask) << 15 | 0x7E00 | value % 300, 6);
}

void Packet::getPESVideoLeadIn(std::string &out, size_t length, uint64_t decodeTime, int64_t offset, bool aligned,
                               uint64_t bytesPerSecond) {
  const auto dts = offset ? std::optional(decodeTime) : std::nullopt;
  appendPesHeader(out,
                  {kVideoStream, length, bytesPerSecond, decodeTime + static_cast<uint64_t>(offset), dts, aligned});
}

void Packet::getPESAudioLeadIn(std::string &out, size_t length, uint64_t pts, uint64_t bytesPerSecond) {
  appendPesHeader(out, {kAudioStream, length, bytesPerSecond, pts});
}

std::string Packet::getPESMetaLeadIn(size_t length, uint64_t pts, uint64_t bytesPerSecond) {
  return pesHeader({kMetadataStream, length, bytesPerSecond, pts});
}

std::string Packet::getPESPS1LeadIn(size_t length, uint64_t pts, uint64_t bytesPerSecond) {
  return pesHeader({kPrivateStream1, length, bytesPerSecond, pts});
}

std::string getAudioHeader(int payloadLength, const std::string &audioSpecificConfig) {
  return aac::AudSpecConf::adtsHeader(audioSpecificConfig, static_cast<size_t>(payloadLength));
}

} // namespace TS
