/*
 * Fills the configuration boxes of MPEG audio, AC-3 and Opus from stream parameters or init data,
 * and prints them. ESDS nests its descriptors in strings, innermost first, and stores them in one
 * write. DAC3 sets bit fields one by one, while DOPS stores a whole payload and then corrects
 * fields in place.
 */
#include "mp4/audio_configs.h"

#include "base/byte_writer.h"
#include "mp4/printout.h"

namespace MP4 {
namespace {

constexpr uint32_t kAc3Rates[] = {48000, 44100, 32000};
/// The usual layout (acmod) for each count of full-range channels.
constexpr uint8_t kAc3Layouts[] = {2, 1, 2, 3, 6, 7};

// The fields of dOps. In an OpusHead they follow its magic at the same offsets.
constexpr std::string_view kOpusMagic = "OpusHead";
constexpr Field kOpusChannels = u8(1);
constexpr Field kOpusPreSkip = u16(2);
constexpr Field kOpusRate = u32(4);
constexpr Field kOpusGain = u16(8);
constexpr Field kOpusFamily = u8(10);
constexpr Field kOpusStreams = u8(11);
constexpr Field kOpusCoupled = u8(12);

// Swapping is its own inverse, so this serves both directions. A field that is not wholly inside
// the string is left as it is.
std::string withOtherByteOrder(std::string fields) {
  for (const Field field : {kOpusPreSkip, kOpusRate, kOpusGain}) {
    if (field.end() <= fields.size()) std::reverse(fields.data() + field.offset, fields.data() + field.end());
  }
  return fields;
}

} // namespace

ESDS::ESDS(std::string_view init, uint32_t maxBitrate, uint32_t averageBitrate) {
  constexpr uint8_t kAudioStream = 0x15;
  constexpr std::string_view kStreamIdAndFlags{"\0\2\0", 3};
  constexpr std::string_view kSyncLayerForFiles = "\2";

  std::string config;
  Util::appendBigEndian(config, init.empty() ? DCDescriptor::Mpeg2Audio : DCDescriptor::Aac, 1);
  Util::appendBigEndian(config, kAudioStream, 1);
  Util::appendBigEndian(config, 0, 3);
  Util::appendBigEndian(config, maxBitrate, 4);
  Util::appendBigEndian(config, averageBitrate, 4);
  // Init data follows the 13 bytes so far (1 + 1 + 3 + 4 + 4) only for AAC, by the same test that
  // chose the first byte.
  if (!init.empty()) config += Descriptor::encode(Descriptor::DecoderSpecific, init);

  std::string stream(kStreamIdAndFlags);
  stream += Descriptor::encode(Descriptor::DecoderConfig, config);
  stream += Descriptor::encode(Descriptor::SyncLayer, kSyncLayerForFiles);
  // The first four payload bytes are the full box's version and flags; getESDescriptor reads from
  // the same offset.
  overwrite(4, Descriptor::encode(Descriptor::ElementaryStream, stream));
}

std::string ESDS::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[esds] ES Descriptor Box").add(getESDescriptor().toPrettyString(indent + 1)).str();
}

DAC3::DAC3(uint32_t sampleRate, uint32_t channels) {
  // The code is the index of the rate, so 44100 gives 1. An unlisted rate gives 3, the end of the
  // table.
  setSampleRateCode(static_cast<uint8_t>(std::ranges::find(kAc3Rates, sampleRate) - kAc3Rates));
  setBitStreamIdentification(8);
  // Six channels give layout 7 with the low-frequency flag set below. A count of 0 gives layout 2,
  // as two channels do.
  setAudioConfigMode(kAc3Layouts[std::min(channels, 5u)]);
  setLowFrequencyEffectsChannelOn(channels > 5);
  setFrameSizeCode(20);
}

std::string DAC3::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[dac3] D-AC3 box")
      .field("SampleRateCode", getSampleRateCode())
      .field("BitStreamIdentification", getBitStreamIdentification())
      .field("BitStreamMode", getBitStreamMode())
      .field("AudioConfigMode", getAudioConfigMode())
      .field("LowFrequencyEffectsChannelOn", getLowFrequencyEffectsChannelOn())
      .field("FrameSizeCode", getFrameSizeCode())
      .str();
}

DOPS::DOPS(std::string_view opusHead) {
  std::string fields(opusHead.substr(std::min(opusHead.size(), kOpusMagic.size())));
  // Zeros up to the family byte, 11 bytes in all, give a short head every fixed field.
  fields.resize(std::max(fields.size(), kOpusFamily.end()));
  setPayload(withOtherByteOrder(fields));
  // With a mapping table the payload has 13 bytes plus one for each channel, so 19 for six
  // channels. Family 0 has no table, and extra bytes are cut off too.
  if (!get<bool>(kOpusFamily) || payloadSize() != kOpusCoupled.end() + get<size_t>(kOpusChannels)) {
    // The argument looks into this very box; setPayload copes because splice copies such bytes
    // first.
    setPayload(payloadBytes(0, kOpusFamily.end()));
    set(kOpusFamily, 0);
  }
  set(u8(0), 0);
  set(kOpusRate, 48000);
}

std::string DOPS::toInit() const {
  // The version is 0 in dOps and 1 in an OpusHead, so byte 0 is replaced.
  return std::string(kOpusMagic) + withOtherByteOrder(std::string("\1").append(payloadBytes(1)));
}

std::string DOPS::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[dOps] Opus specific box");
  out.field("Version", getInt8(0))
      .field("Channels", get<int>(kOpusChannels))
      .field("Pre-skip", get<int>(kOpusPreSkip))
      .field("Input rate", get<uint32_t>(kOpusRate))
      .field("Output gain", get<int16_t>(kOpusGain))
      .field("Mapping family", get<int>(kOpusFamily));
  if (get<bool>(kOpusFamily)) {
    out.field("Streams", get<int>(kOpusStreams))
        .field("Coupled streams", get<int>(kOpusCoupled))
        .line(get<int>(kOpusChannels), "b channel map data");
  }
  return out.str();
}

} // namespace MP4
