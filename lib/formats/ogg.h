// Ogg pages (RFC 3533): reads them, and writes the packets of one logical stream as pages.
//
// To write, fill in the settings and start with `clear(BeginOfStream, 0, serial, 0)`. Then for each packet append it to
// `pendingPackets`, call `vorbisStuff` if it is Vorbis audio, and call `sendTo` for as long as `shouldSend` is true.
#pragma once

#include "base/bitfields.h"
#include "codec/vorbis.h"
#include "ts/checksum.h"

#include <array>
#include <cstdio>
#include <deque>
#include <string>

namespace Socket {
class Connection;
}

namespace OGG {

enum HeaderType : uint8_t { Continued = 1, BeginOfStream = 2, EndOfStream = 4 };
enum CodecKind : uint32_t { Theora, Vorbis, Opus };

/// The granule position of a page on which no packet ends.
inline constexpr int64_t kNoGranule = -1;
/// For `sendTo`: work out the granule position from the packets.
inline constexpr int64_t kComputeGranule = -2;

inline uint32_t get_32(const char *bytes) { return Bit::btohl_le(bytes); }
inline uint64_t get_64(const char *bytes) { return Bit::loadLittleEndian(bytes, 8); }
inline void set_32(char *bytes, uint32_t value) { Bit::htobl_le(bytes, value); }
inline void set_64(char *bytes, uint64_t value) { Util::storeLittleEndian(bytes, value, 8); }
inline uint32_t crc32(uint32_t crc, const char *data, size_t len) { return checksum::crc32Register(crc, data, len); }

/// The sizes of the packets, or parts of packets, that lacing values describe.
std::deque<uint32_t> decodeXiphSize(const char *lacing, size_t count);

/// A packet that waits to be written.
struct oggSegment {
  /// The bytes not yet sent.
  std::string packet;
  /// Nonzero makes the page due.
  int32_t endsPage = 0;
  /// Theora: the number of the last keyframe, and the frames since. Vorbis: `vorbisStuff` sets the base.
  uint64_t granuleBase = 0;
  uint64_t granuleOffset = 0;
  /// Opus: the time at the packet's end, not its start. Decoders refuse a stream whose granules lag its samples.
  int64_t timeMs = 0;
};

class Page {
public:
  Page() = default;
  /// A copy takes the header, the segments and the counters, but neither the queue nor the other settings.
  Page(const Page &other) { *this = other; }
  Page &operator=(const Page &other);

  void setMagicNumber();
  uint8_t getVersion() const { return headerBytes[4]; }
  void setVersion(uint8_t version = 0) { headerBytes[4] = version; }
  uint8_t getHeaderType() const { return headerBytes[5]; }
  void setHeaderType(uint8_t flags) { headerBytes[5] = flags; }
  uint64_t getGranulePosition() const { return get_64(&headerBytes[6]); }
  void setGranulePosition(uint64_t granule) { set_64(&headerBytes[6], granule); }
  uint32_t getBitstreamSerialNumber() const { return get_32(&headerBytes[14]); }
  void setBitstreamSerialNumber(uint32_t serial) { set_32(&headerBytes[14], serial); }
  uint32_t getPageSequenceNumber() const { return get_32(&headerBytes[18]); }
  void setPageSequenceNumber(uint32_t sequence) { set_32(&headerBytes[18], sequence); }
  uint32_t getCRCChecksum() const { return get_32(&headerBytes[kChecksumPos]); }
  void setCRCChecksum(uint32_t checksum) { set_32(&headerBytes[kChecksumPos], checksum); }
  /// The number of lacing values.
  uint8_t getPageSegments() const { return headerBytes[kHeaderSize - 1]; }
  /// Starts a fresh header; segments and queue stay.
  void clear(uint8_t headerType, uint64_t granule, uint32_t serial, uint32_t sequence);
  void prepareNext(bool continued = false);

  /// Takes one whole page from the front of the buffer, or leaves it as it is. Checksums are the caller's to verify.
  bool read(std::string &buffer);
  /// A page that is not whole yet leaves the position at its start.
  bool read(FILE *file);

  /// A segment is a packet, or the part of one that this page holds. One that is not there is empty or null.
  bool getSegment(unsigned index, std::string &out) const;
  const char *getSegment(unsigned index) const;
  size_t getSegmentLen(unsigned index) const { return index < segmentData.size() ? segmentData[index].size() : 0; }
  std::deque<std::string> &getAllSegments() { return segmentData; }
  /// Both give the segment's length.
  uint32_t addSegment(const std::string &data) { return segmentData.emplace_back(data).size(); }
  uint32_t addSegment(const char *data, unsigned len) { return segmentData.emplace_back(data, len).size(); }
  size_t getPayloadSize() const;
  uint32_t calcPayloadSize() const { return getPayloadSize(); }
  /// How many bytes of the segments would not fit in one page.
  uint32_t overFlow() const;
  /// The lacing table is full, and its last packet goes on.
  bool possiblyContinued() const { return getPageSegments() == kLacingLimit && headerBytes.back() == '\xFF'; }
  uint32_t calcChecksum() const;
  bool verifyChecksum() const { return getCRCChecksum() == calcChecksum(); }
  std::string toPrettyString(size_t indent = 0) const;

  uint64_t calculateGranule(const oggSegment &packet) const;
  /// Counts the samples of the packet queued last, and gives it its granule.
  void vorbisStuff();
  bool shouldSend() const;
  /// Writes one page with as much of the queue as fits. The caller sets `EndOfStream` before the last.
  void sendTo(Socket::Connection &connection, int64_t granule = kComputeGranule);

  std::deque<oggSegment> pendingPackets;
  /// Any value but a `CodecKind` gives granule 0.
  uint32_t codecKind = Theora;
  /// Theora: from the identification header.
  uint32_t keyframeShift = 0;
  /// Vorbis: from the setup and identification headers.
  std::deque<vorbis::mode> vorbisModeList;
  uint8_t blockSizeExp[2] = {};
  /// Vorbis: -1 before the first audio packet.
  int32_t lastBlockFlag = -1;
  uint64_t vorbisSamples = 0;
  uint64_t samplesAtLastSend = 0;
  /// Vorbis: a page is due after this many samples.
  uint32_t samplesPerPage = 0;
  int64_t lastGranule = 0;
  uint32_t pageCounter = 0;

private:
  static constexpr size_t kChecksumPos = 22;
  static constexpr size_t kHeaderSize = 27;
  /// The most lacing values of a page, and also the value that says that a packet goes on.
  static constexpr size_t kLacingLimit = 255;

  static size_t lacingValuesFor(size_t size) { return size / kLacingLimit + 1; }
  std::deque<uint32_t> segmentSizes() const { return decodeXiphSize(&headerBytes[kHeaderSize], getPageSegments()); }
  bool readSegments(FILE *file, int64_t start);
  uint32_t vorbisSamplesOf(std::string_view packet);

  std::array<char, kHeaderSize + kLacingLimit> headerBytes{};
  std::deque<std::string> segmentData;
};

} // namespace OGG
