// Writing an MPEG transport stream (ISO/IEC 13818-1): packets, PES headers and program tables.
#pragma once

#include "ts/checksum.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>

namespace KXSC {
class Meta;
}

namespace TS {

inline constexpr size_t kPacketSize = 188;
/// Times at 90 kHz have 33 bits.
inline constexpr uint64_t kClockMask = (uint64_t{1} << 33) - 1;
inline constexpr uint64_t kTicksPerMs = 90;

/// One packet that is being filled. Set the adaptation field's flags and PCR before the payload:
/// on a packet without room for them they are left out.
class Packet {
public:
  static constexpr size_t kHeaderSize = 4;
  static constexpr size_t kMaxPayload = kPacketSize - kHeaderSize;

  Packet() { clear(); }

  /// Back to an empty packet of PID 0 with counter 0.
  void clear() {
    constexpr uint8_t header[kHeaderSize] = {0x47, 0, 0, kHasPayload};
    std::memcpy(bytes.data(), header, kHeaderSize);
    position = kHeaderSize;
  }
  /// Copies a finished packet.
  void FromPointer(const char *packet) {
    std::memcpy(bytes.data(), packet, kPacketSize);
    position = kPacketSize;
  }

  void setPID(size_t pid) {
    setBits(1, 0x1F, static_cast<uint8_t>(pid >> 8));
    bytes[2] = static_cast<uint8_t>(pid);
  }
  void setContinuityCounter(size_t counter) { setBits(3, 0x0F, static_cast<uint8_t>(counter)); }
  void setUnitStart(bool on) { setBits(1, 0x40, on ? 0xFF : 0); }
  void setRandomAccess(bool on) { setAdaptationFlag(0x40, on); }
  void setESPriority(bool on) { setAdaptationFlag(0x20, on); }
  /// `value` counts at 27 MHz.
  void setPCR(uint64_t value);

  size_t getBytesFree() const { return kPacketSize - position; }
  /// Appends as much of the data as fits, and says how much that was.
  size_t fillFree(const char *data, size_t len) {
    const size_t count = std::min(len, getBytesFree());
    std::copy_n(data, count, reinterpret_cast<char *>(bytes.data()) + position);
    position += static_cast<uint32_t>(count);
    return count;
  }
  /// Fills the packet by growing its adaptation field. An empty packet keeps its payload flag,
  /// so that receivers count its continuity counter.
  void addStuffing() { growAdaptationField(adaptationSize() + getBytesFree()); }
  /// The packet's `kPacketSize` bytes.
  const char *checkAndGetBuffer() const { return reinterpret_cast<const char *>(bytes.data()); }

  // PES headers. `length` counts the bytes that follow the header; 0, or more than the header can
  // say, is written as unbounded. Times count at 90 kHz. A known rate is written as ES_rate.

  /// Appends to `out`. PTS is `decodeTime + offset`; there is a DTS only when the two differ.
  static void getPESVideoLeadIn(std::string &out, size_t length, uint64_t decodeTime, int64_t offset, bool aligned,
                                uint64_t bytesPerSecond = 0);
  /// Appends to `out`.
  static void getPESAudioLeadIn(std::string &out, size_t length, uint64_t pts, uint64_t bytesPerSecond = 0);
  static std::string getPESMetaLeadIn(size_t length, uint64_t pts, uint64_t bytesPerSecond = 0);
  /// For private stream 1.
  static std::string getPESPS1LeadIn(size_t length, uint64_t pts, uint64_t bytesPerSecond = 0);

protected:
  std::array<uint8_t, kPacketSize> bytes{};

private:
  static constexpr uint8_t kHasAdaptationField = 0x20;
  static constexpr uint8_t kHasPayload = 0x10;

  void setBits(size_t index, uint8_t mask, uint8_t value) {
    bytes[index] = static_cast<uint8_t>((bytes[index] & ~mask) | (value & mask));
  }
  void setAdaptationFlag(uint8_t flag, bool on) {
    if (growAdaptationField(2)) {
      setBits(5, flag, on ? 0xFF : 0);
    }
  }
  /// Includes the field's length byte.
  size_t adaptationSize() const { return (bytes[3] & kHasAdaptationField) ? bytes[4] + 1u : 0; }
  /// Makes the field at least `size` bytes long, moving the payload; false without room.
  bool growAdaptationField(size_t size);

  uint32_t position = kHeaderSize;
};
static_assert(std::is_trivially_copyable_v<Packet>);

/// An SCTE-35 splice_insert that starts a break at once. The buffer holds, after the packet
/// header, `kSize` bytes: the pointer field and the section.
class SpliceInfoSection : public Packet {
public:
  static constexpr size_t kSize = 36;

  SpliceInfoSection();
  void randomizeSpliceID();
  /// The break ends by itself after that long.
  void writeSpliceDuration(uint64_t ms);
  /// Call after the last change.
  void writeCRC();
};

/// The program association table: one program, mapped on PID 0x1000. Its counter is 0.
extern const Packet PAT;

/// The program map, in one packet. The PCR is on the first video track, else on the first track.
Packet createPMT(const std::set<size_t> &tracks, const KXSC::Meta &meta, size_t counter = 0);

/// The service description table: one service, named after the stream.
Packet createSDT(const std::string &streamName, size_t counter = 0);

/// The PID of a track.
inline size_t getUniqTrackID(const KXSC::Meta &, size_t track) { return track + 255; }

/// The ADTS header for an AAC frame. HE-AAC is labelled with its core object type.
std::string getAudioHeader(int payloadLength, const std::string &audioSpecificConfig);

} // namespace TS
