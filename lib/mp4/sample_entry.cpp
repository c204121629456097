/*
 * Builds, edits and prints the sample entries for pictures and sound. Fixed fields sit at set
 * payload offsets, and the child boxes follow them. For pictures the children start at one fixed
 * place; for sound the entry's version decides where they start and how the sample rate is stored.
 * Children differ in length, so one is reached by walking from the first.
 */
#include "mp4/sample_entry.h"

#include "base/log.h"
#include "codec/adts.h"
#include "mp4/printout.h"

#include <bit>

namespace MP4 {
namespace {

constexpr Field kFixedPointRate = u32(24);
constexpr Field kFloatingPointRate = u64(32);

} // namespace

STSD::STSD(uint8_t version, uint32_t flags) {
  setVersion(version);
  setFlags(flags);
}

std::string STSD::toPrettyString(uint32_t indent) const {
  return toPrettyListString(indent, "[stsd] Sample Description Box");
}

// Has no title of its own: the picture and sound printouts add this text below theirs.
std::string SampleEntry::toPrettySampleString(uint32_t indent) const {
  return Printout(indent).field("DataReferenceIndex", getDataReferenceIndex()).str();
}

// With two children and an index of 5, the walk passes 2 and the box becomes the third child.
void SampleEntry::setChild(size_t first, size_t index, const Box &box) {
  const Walk walk = skipBoxes(first, index);
  if (walk.passed < index) {
    VESK_LOG(Warn, "This function can not leave empty spaces, appending at index %zu nstead!", walk.passed);
  }
  // At the end of the payload the box is appended. Before the end there has to be a box with a
  // length to replace; without one, nothing is written.
  if (walk.index < payloadSize() && !getBoxLen(walk.index)) {
    VESK_LOG(Info, "Should not be here! Index is %zu, count is %zu, offset is %zu, payloadSize is %" PRIu64, index,
             walk.passed, walk.index, payloadSize());
    return;
  }
  setBox(box, walk.index);
}

VisualSampleEntry::VisualSampleEntry() {
  constexpr double kDotsPerInch = 72;
  constexpr Field kPreDefined = u16(76);
  set(kPreDefined, 0xFFFF);
  setHorizResolution(kDotsPerInch);
  setVertResolution(kDotsPerInch);
  setFrameCount(1);
  setDepth(24);
}

void VisualSampleEntry::setCompressorName(std::string_view name) {
  // Without a NUL, find() returns the largest value, so the minimum is 31. A name of 40 bytes is
  // cut to 31 and its length byte says 31.
  name = name.substr(0, std::min(name.find('\0'), kCompressorName.size - 1));
  set(kCompressorName, std::string(1, static_cast<char>(name.size())).append(name));
}

std::string VisualSampleEntry::toPrettyVisualString(uint32_t indent, std::string_view title) const {
  return Printout(*this, indent, title)
      .add(toPrettySampleString(indent))
      .field("Width", getWidth())
      .field("Height", getHeight())
      .field("HorizResolution", getHorizResolution(), " DPI")
      .field("VertResolution", getVertResolution(), " DPI")
      .field("FrameCount", getFrameCount())
      .field("CompressorName", getCompressorName())
      .field("Depth", getDepth())
      .field("Boxes", getBoxEntryCount())
      .boxes(getBoxEntries())
      .str();
}

AudioSampleEntry::AudioSampleEntry() {
  setChannelCount(2);
  setSampleSize(16);
  setSampleRate(44100);
}

// The shift drops the fraction: 0xBB800000 gives 48000. In version 2 a negative, NaN or too large
// rate gives 0, because converting it to an integer would be undefined.
uint32_t AudioSampleEntry::getSampleRate() const {
  if (getVersion() != 2) return get<uint32_t>(kFixedPointRate) >> 16;
  const auto rate = std::bit_cast<double>(get<uint64_t>(kFloatingPointRate));
  return rate >= 0 && rate <= UINT32_MAX ? static_cast<uint32_t>(rate) : 0;
}

// In 16.16 fixed point, 96000 << 16 would wrap and read back as 30464, hence the 0 for rates that
// do not fit.
void AudioSampleEntry::setSampleRate(uint32_t rate) {
  if (getVersion() == 2) {
    set(kFloatingPointRate, std::bit_cast<uint64_t>(static_cast<double>(rate)));
  } else {
    set(kFixedPointRate, rate <= UINT16_MAX ? rate << 16 : 0);
  }
}

// Version 1 has 16 more bytes of fixed fields than version 0, and version 2 has 36 more. Any other
// version is laid out like 0.
size_t AudioSampleEntry::getBoxOffset() const {
  switch (getVersion()) {
  case 1: return 44;
  case 2: return 64;
  default: return 28;
  }
}

// From the top: 5 bits of object type, 4 of rate index, 4 of channels, 3 of zeros. Stereo at 44100
// Hz has rate index 4 and gives 0x1000 | 0x200 | 0x10 = 0x1210. The mask keeps a large channel
// count out of the rate bits.
uint16_t AudioSampleEntry::toAACInit() const {
  constexpr unsigned kLowComplexity = 0x1000;
  const uint32_t rateIndex = aac::nearestFrequencyIndex(getSampleRate());
  return static_cast<uint16_t>(kLowComplexity | rateIndex << 7 | (getChannelCount() & 0xF) << 3);
}

std::string AudioSampleEntry::toPrettyAudioString(uint32_t indent, std::string_view title) const {
  return Printout(*this, indent, title)
      .add(toPrettySampleString(indent))
      .field("ChannelCount", getChannelCount())
      .field("SampleSize", getSampleSize())
      .field("PreDefined", getPreDefined())
      .field("SampleRate", getSampleRate())
      .boxes(getBoxEntries())
      .str();
}

} // namespace MP4
