/*
 * Builds Matroska elements as byte strings and sends them over a connection. Small builders nest:
 * integers become payloads, element() puts an ID and size before a payload, and masters are
 * elements whose payload is other elements joined. Because a size is measured from the finished
 * payload, children are built before their parent. Strings and block frames are the exception:
 * their bytes are not copied behind the head but handed over beside it.
 */
#include "formats/ebml_socketglue.h"

#include "base/byte_writer.h"
#include "net/socket.h"

#include <bit>
#include <cfloat>
#include <cmath>

namespace EBML {
namespace {

using Socket::Connection;

// Senders and their twins work from the same bytes, so they cannot disagree.

std::string bigEndian(uint64_t value, size_t width) {
  std::string bytes;
  Util::appendBigEndian(bytes, value, width);
  return bytes;
}

std::string uniInt(uint64_t value) {
  // The string needs its final width before writeInt fills it in place. A value with no encoding
  // has a write size of 0; it still gets one byte, and the FF put there beforehand is what gets
  // sent.
  std::string bytes(std::max<size_t>(UniInt::writeSize(value), 1), '\xFF');
  UniInt::writeInt(bytes.data(), value);
  return bytes;
}

// An ID without its marker encodes just like a size, which puts the marker back: 0x0A45DFA3 goes
// out as 1A 45 DF A3.
std::string head(uint32_t id, uint64_t size) { return uniInt(id) + uniInt(size); }
std::string element(uint32_t id, std::string_view payload) { return head(id, payload.size()).append(payload); }
std::string unsignedElement(uint32_t id, uint64_t value) { return element(id, bigEndian(value, sizeUInt(value))); }
std::string signedElement(uint32_t id, int64_t value) { return element(id, bigEndian(value, sizeInt(value))); }
std::string idElement(uint32_t id, uint64_t value) { return element(id, uniInt(value)); }

std::string floatElement(uint32_t id, double value) {
  // Infinity fits a float exactly. The range test comes before the cast, which is undefined for
  // finite values a float cannot reach. NaN fails both comparisons and goes out as a double, as
  // does 0.1, while 0.5 takes four bytes.
  const bool single = std::isinf(value) || (std::abs(value) <= FLT_MAX && static_cast<float>(value) == value);
  return element(id, single ? bigEndian(std::bit_cast<uint32_t>(static_cast<float>(value)), sizeof(float))
                            : bigEndian(std::bit_cast<uint64_t>(value), sizeof(double)));
}

std::string fileHeader(std::string_view docType) {
  return element(Id::Header, unsignedElement(Id::EBMLVersion, 1) + unsignedElement(Id::EBMLReadVersion, 1) +
                                 unsignedElement(Id::EBMLMaxIDLength, 4) + unsignedElement(Id::EBMLMaxSizeLength, 8) +
                                 element(Id::DocType, docType) +
                                 unsignedElement(Id::DocTypeVersion, docType == "matroska" ? 4 : 1) +
                                 unsignedElement(Id::DocTypeReadVersion, 1));
}

std::string info(std::string_view application, double duration, int64_t created) {
  constexpr uint64_t kNsPerMs = 1000000;
  std::string children = unsignedElement(Id::TimecodeScale, kNsPerMs);
  if (duration > 0) children += floatElement(Id::Duration, duration);
  // The date counts nanoseconds from an epoch of its own, so one second after it becomes
  // 1000000000. The arithmetic is unsigned so that an earlier date wraps to the right negative
  // value instead of overflowing a signed type.
  if (created) children += signedElement(Id::DateUTC, (static_cast<uint64_t>(created) - kDateEpochMs) * kNsPerMs);
  return element(Id::Info, children + element(Id::MuxingApp, application) + element(Id::WritingApp, application));
}

/// All of a SimpleBlock but its frame.
std::string blockHead(uint64_t track, uint64_t timecode, bool keyframe, size_t length) {
  // Two bytes hold the timecode as a signed number, so a frame 5 ms before its cluster's time gets
  // FF FB. The flags carry nothing but the keyframe bit, which means no lacing: the block holds
  // one frame.
  const std::string fields = uniInt(track) + bigEndian(timecode, 2) + (keyframe ? '\x80' : '\0');
  return head(Id::SimpleBlock, fields.size() + length) + fields;
}

std::string seek(uint32_t indexedId, uint64_t position) {
  return element(Id::Seek, idElement(Id::SeekID, indexedId) + unsignedElement(Id::SeekPosition, position));
}

// Integers take their shortest width, so the size of a cue point changes with its positions: 255
// needs one byte and 256 two. Its size is right only for the very values that are sent.
std::string cuePoint(uint64_t time, uint64_t track, uint64_t clusterPosition, uint64_t relativePosition) {
  const std::string positions = unsignedElement(Id::CueTrack, track) +
                                unsignedElement(Id::CueClusterPosition, clusterPosition) +
                                unsignedElement(Id::CueRelativePosition, relativePosition);
  return element(Id::CuePoint, unsignedElement(Id::CueTime, time) + element(Id::CueTrackPositions, positions));
}

} // namespace

// Setting the lowest bit gives 0 a width of one byte; 255 still takes one and 256 takes two.
uint32_t sizeUInt(uint64_t value) { return (std::bit_width(value | 1) + 7) / 8; }
// One bit must be left for the sign, so 127 takes one byte and 128 two. Inverting a negative value
// counts its bits alike: -128 takes one byte and -129 two.
uint32_t sizeInt(int64_t value) { return std::bit_width(static_cast<uint64_t>(value < 0 ? ~value : value)) / 8 + 1; }

void sendUniInt(Connection &connection, uint64_t value) { connection.SendNow(uniInt(value)); }

void sendElemHead(Connection &connection, uint32_t id, uint64_t size) { connection.SendNow(head(id, size)); }
uint32_t sizeElemHead(uint32_t id, uint64_t size) { return head(id, size).size(); }

void sendElemUInt(Connection &connection, uint32_t id, uint64_t value) {
  connection.SendNow(unsignedElement(id, value));
}
uint32_t sizeElemUInt(uint32_t id, uint64_t value) { return unsignedElement(id, value).size(); }

void sendElemInt(Connection &connection, uint32_t id, int64_t value) { connection.SendNow(signedElement(id, value)); }
uint32_t sizeElemInt(uint32_t id, int64_t value) { return signedElement(id, value).size(); }

void sendElemID(Connection &connection, uint32_t id, uint64_t value) { connection.SendNow(idElement(id, value)); }
uint32_t sizeElemID(uint32_t id, uint64_t value) { return idElement(id, value).size(); }

void sendElemDbl(Connection &connection, uint32_t id, double value) { connection.SendNow(floatElement(id, value)); }
uint32_t sizeElemDbl(uint32_t id, double value) { return floatElement(id, value).size(); }

void sendElemStr(Connection &connection, uint32_t id, std::string_view value) {
  connection.sendTogether({head(id, value.size()), value});
}
uint32_t sizeElemStr(uint32_t id, std::string_view value) { return sizeElemHead(id, value.size()) + value.size(); }

void sendElemEBML(Connection &connection, std::string_view docType) { connection.SendNow(fileHeader(docType)); }
uint32_t sizeElemEBML(std::string_view docType) { return fileHeader(docType).size(); }

void sendElemInfo(Connection &connection, std::string_view application, double duration, int64_t created) {
  connection.SendNow(info(application, duration, created));
}
uint32_t sizeElemInfo(std::string_view application, double duration, int64_t created) {
  return info(application, duration, created).size();
}

void sendSimpleBlock(Connection &connection, const char *data, size_t length, uint64_t track, uint64_t time,
                     bool keyframe, uint64_t clusterTime) {
  // The subtraction may wrap below zero; its low 16 bits are still the signed difference.
  connection.sendTogether({blockHead(track, time - clusterTime, keyframe, length), {data, length}});
}
// The timecode and flags have fixed widths, so any values will do for measuring.
uint32_t sizeSimpleBlock(uint64_t track, size_t length) { return blockHead(track, 0, false, length).size() + length; }

void sendElemSeek(Connection &connection, uint32_t indexedId, uint64_t position) {
  connection.SendNow(seek(indexedId, position));
}
uint32_t sizeElemSeek(uint32_t indexedId, uint64_t position) { return seek(indexedId, position).size(); }

void sendElemCuePoint(Connection &connection, uint64_t time, uint64_t track, uint64_t clusterPosition,
                      uint64_t relativePosition) {
  connection.SendNow(cuePoint(time, track, clusterPosition, relativePosition));
}
uint32_t sizeElemCuePoint(uint64_t time, uint64_t track, uint64_t clusterPosition, uint64_t relativePosition) {
  return cuePoint(time, track, clusterPosition, relativePosition).size();
}

} // namespace EBML
