/*
 * Reads ADTS frame headers and AudioSpecificConfigs, and writes the one form from the other. The
 * header getters all go through one bounds-checked bit reader over the frame's own copy of its
 * bytes, and a frame counts as valid only when sync, length, rate and channels hold together. The
 * config functions parse their string anew into a short-lived Config, so they share no state
 * between calls. That parser stops right behind the frame length flag, and the copying of a
 * program config element goes on from that bit.
 */
#include "codec/adts.h"

#include "base/bitstream.h"
#include "base/byte_writer.h"
#include "base/log.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace aac {
namespace {

constexpr uint32_t kFrequencies[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint32_t kSyncWord = 0xFFF;
constexpr uint32_t kShortHeaderSize = 7;
constexpr uint32_t kExplicitFrequency = 15;

uint32_t frequencyOf(uint32_t index) { return index < std::size(kFrequencies) ? kFrequencies[index] : 0; }

// Configurations 1 to 6 equal their channel count, while 7 stands for eight channels. 0 passes
// through, so an ADTS frame that names no layout tests as invalid.
uint32_t channelCountOf(uint32_t configuration) { return configuration == 7 ? 8 : configuration; }

/// The leading fields of an AudioSpecificConfig.
struct Config {
  // Nothing here is aligned to bytes: each field starts where the one before it ended, so the
  // order of the reads must not change.
  explicit Config(const std::string &asc) {
    bits.append(asc);
    objectType = readObjectType(bits);
    frequencyIndex = static_cast<uint32_t>(bits.get(4));
    // Index 15 means that the rate itself follows in 24 bits. They have to be consumed here, or
    // every later field would be read from the wrong place.
    rate = frequencyIndex == kExplicitFrequency ? static_cast<uint32_t>(bits.get(24)) : frequencyOf(frequencyIndex);
    channelConfiguration = static_cast<uint32_t>(bits.get(4));
    // HE-AAC puts its output rate and the type of its core here, ahead of the core's own fields.
    replicatesBands = objectType == 5 || objectType == 29;
    if (replicatesBands) {
      if (bits.get(4) == kExplicitFrequency) {
        bits.skip(24);
      }
      // A config that ends before the core's type is taken as AAC-LC.
      objectType = bits.size() >= 5 ? readObjectType(bits) : 2;
    }
    shortFrames = bits.get(1);
  }

  static uint32_t readObjectType(Utils::bitstream &bits) {
    // 31 is an escape: six more bits follow and count from 32, so 31 and then 10 give type 42.
    const uint64_t type = bits.get(5);
    return static_cast<uint32_t>(type == 31 ? 32 + bits.get(6) : type);
  }

  /// What follows these fields.
  Utils::bitstream bits;
  uint32_t objectType = 0; ///< Of the core coder.
  uint32_t frequencyIndex = 0;
  uint32_t rate = 0;
  uint32_t channelConfiguration = 0;
  bool shortFrames = false;
  /// Whether the frames carry spectral band replication.
  bool replicatesBands = false;
};

} // namespace

// Joins the bytes that the field touches, then drops the bits behind it and masks off those before
// it. The 13-bit length at bit 30 ends at bit 43, so bytes 3 to 5 are joined and shifted right by
// 5. The touched bytes must fit in 32 bits together.
uint32_t adts::field(size_t firstBit, size_t width) const {
  const size_t endBit = firstBit + width;
  if (data.size() * 8 < endBit) {
    return 0;
  }
  uint32_t value = 0;
  for (size_t i = firstBit / 8; i * 8 < endBit; ++i) {
    value = value << 8 | static_cast<uint8_t>(data[i]);
  }
  // endBit is unsigned, so its negation modulo 8 is the number of unused bits in the last byte: 5
  // for 43, 0 for 48.
  return (value >> (-endBit % 8)) & ((1u << width) - 1);
}

adts::operator bool() const {
  return hasSync() && data.size() >= getHeaderSize() && getFrequency() && getChannelCount();
}

bool adts::hasSync() const { return field(0, 12) == kSyncWord; }

bool adts::sameHeader(const adts &other) const { return *this && other && getInit() == other.getInit(); }

// Without the length check a missing byte would read as 0 and pass for profile 1.
uint32_t adts::getAACProfile() const { return data.size() < 3 ? 0 : field(16, 2) + 1; }

// A missing index would read as 0, which is the valid index of 96000 Hz.
uint32_t adts::getFrequency() const { return data.size() < 3 ? 0 : frequencyOf(getFrequencyIndex()); }

uint32_t adts::getChannelCount() const { return channelCountOf(getChannelConfig()); }

// The bit is set when there is no CRC, so a missing byte would look like a CRC. Hence the separate
// answer for less than two bytes.
uint32_t adts::getHeaderSize() const {
  const bool hasCrc = !field(15, 1);
  return data.size() < 2 ? 0 : kShortHeaderSize + (hasCrc ? 2 : 0);
}

// A header can state a length below its own size; the payload is then 0 instead of wrapping
// around.
uint32_t adts::getPayloadSize() const { return getCompleteSize() - std::min(getCompleteSize(), getHeaderSize()); }

// The last two header bits hold the number of raw data blocks less one, so a 1 gives 2048 samples.
uint32_t adts::getSampleCount() const { return data.size() < kShortHeaderSize ? 0 : (field(54, 2) + 1) * 1024; }

// The pointer leads into this object's own copy. getHeaderSize() is 0 for less than two bytes, so
// the short header sets the minimum.
char *adts::getPayload() {
  return data.size() < std::max(getHeaderSize(), kShortHeaderSize) ? nullptr : data.data() + getHeaderSize();
}

// LC at 44100 Hz in stereo is 2 << 11 | 4 << 7 | 2 << 3, which is 0x1210.
std::string adts::getInit() const {
  const uint32_t config = getAACProfile() << 11 | getFrequencyIndex() << 7 | getChannelConfig() << 3;
  return {static_cast<char>(config >> 8), static_cast<char>(config)};
}

std::string adts::toPrettyString() const {
  std::ostringstream out;
  out << "ADTS packet (payload size: " << getPayloadSize() << ")\n";
  if (!hasSync()) {
    out << "  Sync word " << std::hex << field(0, 12) << std::dec << " != fff!\n";
  }
  out << (field(12, 1) ? "  MPEG-2\n" : "  MPEG-4\n");
  if (field(13, 2)) {
    out << "  Non-zero layer!\n";
  }
  if (getHeaderSize() > kShortHeaderSize) {
    out << "  CRC present\n";
  }
  out << "  MPEG-4 audio object type: " << getAACProfile() << '\n';
  out << "  Frequency: " << getFrequency() << "Hz\n";
  out << "  Channels: " << getChannelCount() << '\n';
  out << "  Samples: " << getSampleCount() << '\n';
  return out.str();
}

// On a tie the first entry wins, which is the higher rate: 46050 lies 1950 from both 48000 and
// 44100, and gives index 3.
uint32_t nearestFrequencyIndex(uint32_t rate) {
  const auto distance = [rate](uint32_t other) { return std::max(rate, other) - std::min(rate, other); };
  return static_cast<uint32_t>(std::ranges::min_element(kFrequencies, {}, distance) - kFrequencies);
}

uint32_t AudSpecConf::rate(const std::string &asc) { return Config(asc).rate; }

bool AudSpecConf::givesChannels(const std::string &asc) {
  const uint32_t configuration = Config(asc).channelConfiguration;
  return configuration >= 1 && configuration <= 7;
}

uint16_t AudSpecConf::channels(const std::string &asc) {
  const uint32_t configuration = Config(asc).channelConfiguration;
  if (givesChannels(asc)) {
    return static_cast<uint16_t>(channelCountOf(configuration));
  }
  if (configuration) {
    VESK_LOG(Warn, "Unimplemented AAC channel configuration %u", configuration);
  } else {
    VESK_LOG(Warn, "Unimplemented AAC AOT Specific Config parsing");
  }
  return 8;
}

uint32_t AudSpecConf::objectType(const std::string &asc) { return Config(asc).objectType; }

bool AudSpecConf::fitsAdts(const std::string &asc) {
  // The header has two bits for the profile, which is the object type less one.
  const uint32_t type = objectType(asc);
  return type >= 1 && type <= 4;
}

bool AudSpecConf::signalsSbr(const std::string &asc) { return Config(asc).replicatesBands; }

uint16_t AudSpecConf::samples(const std::string &asc) { return Config(asc).shortFrames ? 960 : 1024; }

std::string AudSpecConf::adtsHeader(const std::string &asc, size_t payloadSize) {
  const Config config(asc);
  // An empty config has object type 0, which less one would wrap to profile 3.
  const uint64_t profile = asc.empty() ? 0 : (config.objectType - 1) & 3;
  const uint64_t frequencyIndex =
      config.frequencyIndex == kExplicitFrequency ? nearestFrequencyIndex(config.rate) : config.frequencyIndex;
  const uint64_t channels = config.channelConfiguration & 7;
  const uint64_t frameLength = (payloadSize + kShortHeaderSize) & 0x1FFF;
  // MPEG-4 without CRC, variable bit rate, one raw data block.
  constexpr uint64_t kFixedBits = 0xFFF1'0000'001F'FC;
  // The header has 56 bits, so a field that ends at bit n is shifted by 56 - n: the length ends at
  // 43 and moves by 13.
  const uint64_t header = kFixedBits | profile << 38 | frequencyIndex << 34 | channels << 30 | frameLength << 13;
  std::string bytes;
  Util::appendBigEndian(bytes, header, kShortHeaderSize);
  return bytes;
}

std::string AudSpecConf::silentFrame(const std::string &asc) {
  enum Element : uint64_t { kSingle = 0, kPair = 1, kLowFrequency = 3, kEnd = 7 };
  // The elements of the seven standard layouts, front to back.
  static const std::vector<Element> kLayouts[] = {{kSingle},
                                                  {kPair},
                                                  {kSingle, kPair},
                                                  {kSingle, kPair, kSingle},
                                                  {kSingle, kPair, kPair},
                                                  {kSingle, kPair, kPair, kLowFrequency},
                                                  {kSingle, kPair, kPair, kPair, kLowFrequency}};
  const Config config(asc);
  // givesChannels also keeps the index into kLayouts within 0 to 6.
  if (!fitsAdts(asc) || !givesChannels(asc)) return "";
  Utils::bitWriter frame;
  // A channel's stream: a global gain, then one long window with no bands, so no sections, scale factors or
  // spectrum, and no prediction, pulses, noise shaping or gain control.
  const auto silentChannel = [&frame] {
    frame.append(100, 8);
    // Reserved bit, window sequence, window shape, number of bands, prediction flag.
    frame.append(0, 1 + 2 + 1 + 6 + 1);
    frame.append(0, 3);
  };
  uint64_t singles = 0, pairs = 0, lows = 0;
  for (const Element element : kLayouts[config.channelConfiguration - 1]) {
    frame.append(element, 3);
    // Elements of one kind are told apart by their tag, so each kind counts from 0: 5.1 has single
    // 0, pairs 0 and 1, and low frequency 0.
    frame.append(element == kSingle ? singles++ : element == kPair ? pairs++ : lows++, 4);
    if (element == kPair) frame.append(0, 1); // Each channel has a window of its own.
    silentChannel();
    if (element == kPair) silentChannel();
  }
  frame.append(kEnd, 3);
  return frame.str();
}

std::string AudSpecConf::frameOfNoElement() {
  constexpr uint8_t kEndAlone = 7 << 5; // The end element, and the bits that make its byte whole.
  return std::string(1, static_cast<char>(kEndAlone));
}

std::string AudSpecConf::programConfig(const std::string &asc) {
  constexpr uint64_t kElementId = 5;
  // 10 bits of tag, profile and rate, 21 of counts and 3 mixdown flags.
  constexpr size_t kFixedFieldBits = 34;
  Config config(asc);
  Utils::bitstream &bits = config.bits;
  const bool hasCoreCoderDelay = bits.get(1);
  // The delay takes 14 bits and the extension flag behind it one more; the program config element
  // starts after them.
  bits.skip(hasCoreCoderDelay ? 15 : 1);
  if (config.channelConfiguration || bits.size() < kFixedFieldBits) return "";

  Utils::bitWriter element;
  const auto copy = [&](size_t width) {
    const uint64_t value = bits.get(width);
    element.append(value, width);
    return value;
  };
  element.append(kElementId, 3);
  copy(10); // Tag, profile and rate.
  // The front, side, back, LFE, data and coupling elements are first counted, and listed behind the three mixdowns.
  constexpr std::pair<size_t, size_t> kCountAndEntryBits[] = {{4, 5}, {4, 5}, {4, 5}, {2, 4}, {3, 4}, {4, 5}};
  size_t listBits = 0;
  // Two front entries, one back and one LFE make 2 * 5 + 5 + 4 = 19 bits to copy after the
  // mixdowns.
  for (const auto &[countBits, entryBits] : kCountAndEntryBits) listBits += copy(countBits) * entryBits;
  for (const size_t mixdownBits : {4, 4, 3})
    if (copy(1)) copy(mixdownBits);
  for (; listBits; --listBits) copy(1);
  return element.str() + '\0'; // No comment.
}

} // namespace aac
