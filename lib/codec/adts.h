// AAC: frames in ADTS form, and the AudioSpecificConfig that is an AAC track's init data.
#pragma once

#include <cstdint>
#include <string>

namespace aac {

/// A copy of one ADTS frame. A field whose bytes are missing reads as 0.
class adts {
public:
  adts() = default;
  adts(const char *bytes, size_t len) : data(bytes, bytes + len) {}

  /// True when the header is whole and usable; the payload need not be there.
  explicit operator bool() const;
  bool hasSync() const;
  /// True when both are valid and agree in profile, frequency and channels.
  bool sameHeader(const adts &other) const;

  /// The MPEG-4 audio object type: 2 for AAC-LC.
  uint32_t getAACProfile() const;
  uint32_t getFrequencyIndex() const { return field(18, 4); }
  uint32_t getFrequency() const;
  uint32_t getChannelConfig() const { return field(23, 3); }
  uint32_t getChannelCount() const;
  uint32_t getHeaderSize() const;
  /// The frame's length by its header, the header included.
  uint32_t getCompleteSize() const { return field(30, 13); }
  uint32_t getPayloadSize() const;
  uint32_t getSampleCount() const;
  /// The first byte after the header; null when the header is not whole.
  char *getPayload();
  /// The two-byte AudioSpecificConfig that says the same as the header.
  std::string getInit() const;
  std::string toPrettyString() const;

private:
  uint32_t field(size_t firstBit, size_t width) const;

  std::string data;
};

/// The sampling frequency index of the standard rate that is nearest to `rate`.
uint32_t nearestFrequencyIndex(uint32_t rate);

namespace AudSpecConf {

/// The sample rate in Hz; 0 for a reserved frequency index.
uint32_t rate(const std::string &asc);
/// Whether the layout is one of the standard seven.
bool givesChannels(const std::string &asc);
/// The channel count; 8, with a warning, for a layout that is not one of the standard seven.
uint16_t channels(const std::string &asc);
/// The object type of the coder whose frames the track holds: for HE-AAC that of its core. 0 for an empty config.
uint32_t objectType(const std::string &asc);
/// Whether an ADTS header can name that coder: AAC Main, LC, SSR and LTP can, and HE-AAC through its core.
bool fitsAdts(const std::string &asc);
/// Whether the config says that the frames carry spectral band replication besides their core, as HE-AAC v1 and v2
/// say it when they signal it explicitly.
bool signalsSbr(const std::string &asc);
/// Samples per access unit: 1024 or 960.
uint16_t samples(const std::string &asc);
/// The seven-byte ADTS header for a frame. HE-AAC is labelled with its core object type.
std::string adtsHeader(const std::string &asc, size_t payloadSize);
/// A frame that decodes to silence, as the track's coder writes it for its channel configuration: its elements in
/// their standard order, each with no bands. Empty for a layout that only a program config element tells, or an object
/// type that an ADTS header cannot name.
std::string silentFrame(const std::string &asc);
/// A frame that holds no channel element, its end alone. Decoders take it without a word, give no sound for it, and
/// keep the state of every element as it was, that of spectral band replication and parametric stereo too.
std::string frameOfNoElement();
/// An ADTS header can only name the standard layouts. Any other is told by this program config element, in front of
/// the frame's own data. Empty for a standard layout.
std::string programConfig(const std::string &asc);

} // namespace AudSpecConf
} // namespace aac
