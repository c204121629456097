// Writes Matroska and WebM elements to a connection, each in one write.
//
// Every sender has a twin that tells how many bytes it writes, so that a master's size can be sent before its
// children. IDs are given without their marker, as in `EBML::Id`, and written at their shortest.
#pragma once

#include "formats/ebml.h"

namespace Socket {
class Connection;
}

namespace EBML {

/// The payload widths of integers; at least 1.
uint32_t sizeUInt(uint64_t value);
uint32_t sizeInt(int64_t value);

/// A value too large for a variable-size integer, such as `kUnknownSize`, is written as FF.
void sendUniInt(Socket::Connection &connection, uint64_t value);

/// The ID and size alone; the caller sends the payload.
void sendElemHead(Socket::Connection &connection, uint32_t id, uint64_t size);
uint32_t sizeElemHead(uint32_t id, uint64_t size);

void sendElemUInt(Socket::Connection &connection, uint32_t id, uint64_t value);
uint32_t sizeElemUInt(uint32_t id, uint64_t value);
void sendElemInt(Socket::Connection &connection, uint32_t id, int64_t value);
uint32_t sizeElemInt(uint32_t id, int64_t value);
/// An element that holds another's ID.
void sendElemID(Socket::Connection &connection, uint32_t id, uint64_t value);
uint32_t sizeElemID(uint32_t id, uint64_t value);
/// In single precision when that loses nothing.
void sendElemDbl(Socket::Connection &connection, uint32_t id, double value);
uint32_t sizeElemDbl(uint32_t id, double value);
void sendElemStr(Socket::Connection &connection, uint32_t id, std::string_view value);
uint32_t sizeElemStr(uint32_t id, std::string_view value);

/// The header that opens a file.
void sendElemEBML(Socket::Connection &connection, std::string_view docType);
uint32_t sizeElemEBML(std::string_view docType);

/// Sets the segment's time unit to ms. `created` is in ms since 1970; it and `duration` are left out when 0.
void sendElemInfo(Socket::Connection &connection, std::string_view application, double duration, int64_t created = 0);
uint32_t sizeElemInfo(std::string_view application, double duration, int64_t created = 0);

/// `time` must lie within 16 signed bits of `clusterTime`.
void sendSimpleBlock(Socket::Connection &connection, const char *data, size_t length, uint64_t track, uint64_t time,
                     bool keyframe, uint64_t clusterTime);
uint32_t sizeSimpleBlock(uint64_t track, size_t length);

void sendElemSeek(Socket::Connection &connection, uint32_t indexedId, uint64_t position);
uint32_t sizeElemSeek(uint32_t indexedId, uint64_t position);

void sendElemCuePoint(Socket::Connection &connection, uint64_t time, uint64_t track, uint64_t clusterPosition,
                      uint64_t relativePosition);
uint32_t sizeElemCuePoint(uint64_t time, uint64_t track, uint64_t clusterPosition, uint64_t relativePosition);

} // namespace EBML
