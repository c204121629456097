// The sections of a transport stream: PAT, PMT, SDT and the SCTE-35 splice.
#include "ts/ts_packet.h"

#include "base/byte_writer.h"
#include "base/log.h"
#include "stream/kxsc_meta.h"

#include <random>
#include <string_view>

namespace TS {
namespace {

using namespace std::string_view_literals;
using Util::appendBigEndian;

constexpr size_t kPatPid = 0;
constexpr size_t kSdtPid = 0x11;
constexpr size_t kPmtPid = 0x1000;
constexpr size_t kNoPid = 0x1FFF;
/// The number of the stream's one program, and of the stream and its network.
constexpr uint16_t kOnlyId = 1;
constexpr size_t kCrcSize = 4;
/// What a packet has room for beside the pointer field, the section header and the CRC.
constexpr size_t kMaxBodySize = Packet::kMaxPayload - 1 - 8 - kCrcSize;

/// The table id, and the flag bits in front of the section length.
enum SectionStart : uint16_t { kPatStart = 0x00B0, kPmtStart = 0x02B0, kSdtStart = 0x42F0 };

enum DescriptorTag : uint8_t {
  kRegistration = 0x05,
  kLanguage = 0x0A,
  kMetadata = 0x26,
  kService = 0x48,
  kExtension = 0x7F
};

struct StreamType {
  std::string_view codec;
  uint8_t type;
  std::string_view formatIdentifier = {};
};

constexpr uint8_t kPrivateData = 0x06;
constexpr StreamType kStreamTypes[] = {
    {"H264", 0x1B},
    {"HEVC", 0x24},
    {"MPEG2", 0x02},
    {"AAC", 0x0F},
    {"MP2", 0x03},
    {"MP3", 0x03},
    {"AC3", 0x81, "AC-3"},
    {"EAC3", 0x87, "EAC3"},
    {"opus", kPrivateData, "Opus"},
    {"ID3", 0x15},
    {"JSON", kPrivateData, "JSON"},
    {"SCTE35", 0x86},
};

uint32_t sectionCrc(const char *section, size_t size) { return checksum::crc32Register(0xFFFFFFFF, section, size); }

/// A packet that holds a whole table: version 0, current, in one section.
Packet tablePacket(size_t pid, size_t counter, SectionStart start, const std::string &body) {
  std::string section;
  appendBigEndian(section, uint64_t{start} << 8 | (5 + body.size() + kCrcSize), 3);
  appendBigEndian(section, kOnlyId, 2);
  section.append("\xC1\0\0"sv).append(body);
  appendBigEndian(section, sectionCrc(section.data(), section.size()), kCrcSize);

  std::string payload = '\0' + section;
  payload.resize(Packet::kMaxPayload, '\xFF');
  Packet packet;
  packet.setPID(pid);
  packet.setUnitStart(true);
  packet.setContinuityCounter(counter);
  packet.fillFree(payload.data(), payload.size());
  return packet;
}

std::string counted(std::string_view text) { return static_cast<char>(text.size()) + std::string(text); }

std::string descriptor(DescriptorTag tag, std::string_view contents) {
  return static_cast<char>(tag) + counted(contents);
}

void appendPid(std::string &out, size_t pid) { appendBigEndian(out, 0xE000 | pid, 2); }

/// Descriptors behind their twelve-bit length and four other bits.
void appendLoop(std::string &out, const std::string &descriptors, uint64_t upperBits = 0xF) {
  appendBigEndian(out, upperBits << 12 | descriptors.size(), 2);
  out += descriptors;
}

std::string streamEntry(const KXSC::Meta &meta, size_t track) {
  const std::string codec = meta.getCodec(track);
  const auto known = std::ranges::find(kStreamTypes, codec, &StreamType::codec);
  const StreamType stream = known == std::end(kStreamTypes) ? StreamType{codec, kPrivateData} : *known;

  std::string descriptors;
  if (!stream.formatIdentifier.empty()) descriptors += descriptor(kRegistration, stream.formatIdentifier);
  if (codec == "opus")
    descriptors += descriptor(kExtension, std::string{'\x80', static_cast<char>(meta.getChannels(track))});
  if (codec == "ID3") descriptors += descriptor(kMetadata, "\xFF\xFFID3 \xFFID3 \0\x0F"sv);
  const std::string language = meta.getLang(track);
  if (language.size() == 3 && language != "und") descriptors += descriptor(kLanguage, language + '\0');

  std::string entry(1, static_cast<char>(stream.type));
  appendPid(entry, getUniqTrackID(meta, track));
  appendLoop(entry, descriptors);
  return entry;
}

size_t pcrPid(const std::set<size_t> &tracks, const KXSC::Meta &meta) {
  if (tracks.empty()) return kNoPid;
  const auto video = std::ranges::find_if(tracks, [&](size_t track) { return meta.getType(track) == "video"; });
  return getUniqTrackID(meta, video == tracks.end() ? *tracks.begin() : *video);
}

Packet createPAT() {
  std::string body;
  appendBigEndian(body, kOnlyId, 2);
  appendPid(body, kPmtPid);
  return tablePacket(kPatPid, 0, kPatStart, body);
}

// Where the fields of a splice lie in its packet.
constexpr size_t kSpliceSection = Packet::kHeaderSize + 1;
constexpr size_t kSpliceEventId = kSpliceSection + 14;
constexpr size_t kSpliceDuration = kSpliceSection + 20;
constexpr size_t kSpliceCrc = Packet::kHeaderSize + SpliceInfoSection::kSize - kCrcSize;

} // namespace

const Packet PAT = createPAT();

Packet createPMT(const std::set<size_t> &tracks, const KXSC::Meta &meta, size_t counter) {
  const bool hasSplices = std::ranges::any_of(tracks, [&](size_t track) { return meta.getCodec(track) == "SCTE35"; });
  std::string body;
  appendPid(body, pcrPid(tracks, meta));
  appendLoop(body, hasSplices ? descriptor(kRegistration, "CUEI") : "");
  for (const size_t track : tracks) {
    const std::string entry = streamEntry(meta, track);
    if (body.size() + entry.size() > kMaxBodySize) {
      VESK_LOG(Warn, "Track %zu does not fit into the program map", track);
      continue;
    }
    body += entry;
  }
  return tablePacket(kPmtPid, counter, kPmtStart, body);
}

Packet createSDT(const std::string &streamName, size_t counter) {
  constexpr char kDigitalTelevision = 1;
  constexpr uint64_t kRunningAndClear = 0x8;
  constexpr size_t kLongestName = 128;
  std::string body;
  appendBigEndian(body, kOnlyId, 2);
  body += '\xFF';
  appendBigEndian(body, kOnlyId, 2);
  body += '\xFC'; // No event information.
  const std::string service = kDigitalTelevision + counted("Vesk") + counted(streamName.substr(0, kLongestName));
  appendLoop(body, descriptor(kService, service), kRunningAndClear);
  return tablePacket(kSdtPid, counter, kSdtStart, body);
}

SpliceInfoSection::SpliceInfoSection() {
  constexpr auto kBlank = "\0"               // pointer field
                          "\xFC\x30\x20"     // table id and section length
                          "\0\0\0\0\0\0\0"   // version 0, not encrypted, no time adjustment
                          "\xFF\xF0\x0F\x05" // all tiers; a splice_insert of 15 bytes
                          "\0\0\0\0\x7F"     // event id; not a cancellation
                          "\xFF"             // the whole program leaves the network now, for a duration
                          "\xFE\0\0\0\0"     // that duration, with auto_return
                          "\0\0\0\0"         // program id and avail numbers
                          "\0\0"             // no descriptors
                          "\0\0\0\0"sv;      // CRC
  static_assert(kBlank.size() == kSize);
  bytes.fill(0xFF);
  clear();
  setUnitStart(true);
  fillFree(kBlank.data(), kBlank.size());
}

void SpliceInfoSection::randomizeSpliceID() { Util::storeBigEndian(&bytes[kSpliceEventId], std::random_device()(), 4); }

void SpliceInfoSection::writeSpliceDuration(uint64_t ms) {
  constexpr uint64_t kAutoReturn = 0xFE'0000'0000;
  Util::storeBigEndian(&bytes[kSpliceDuration], kAutoReturn | std::min(ms, kClockMask / kTicksPerMs) * kTicksPerMs, 5);
}

void SpliceInfoSection::writeCRC() {
  const uint32_t crc = sectionCrc(checkAndGetBuffer() + kSpliceSection, kSpliceCrc - kSpliceSection);
  Util::storeBigEndian(&bytes[kSpliceCrc], crc, kCrcSize);
}

} // namespace TS
