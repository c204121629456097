// The header packets of a Theora stream. Fields bear the names that the format gives them.
#pragma once

#include "codec/comment_list.h"
#include "codec/header_packet.h"

namespace theora {

class header : public Codec::HeaderPacket {
public:
  enum Type : uint8_t { Identification, Comment, Setup };

  using HeaderPacket::HeaderPacket;

  /// Logs a line for a data packet.
  bool isHeader() const;
  int getHeaderType() const { return typeByte() & 0x7F; }
  /// Of a data packet: 0 for a keyframe.
  uint8_t getFTYPE() const { return typeByte() >> 6 & 1; }

  /// Fields of the identification header; 0 in any other header.
  uint8_t getVMAJ() const { return identity(7, 1); }
  uint8_t getVMIN() const { return identity(8, 1); }
  uint8_t getVREV() const { return identity(9, 1); }
  int16_t getFMBW() const { return identity(10, 2); }
  int16_t getFMBH() const { return identity(12, 2); }
  uint32_t getPICW() const { return identity(14, 3); }
  uint32_t getPICH() const { return identity(17, 3); }
  uint8_t getPICX() const { return identity(20, 1); }
  uint8_t getPICY() const { return identity(21, 1); }
  uint32_t getFRN() const { return identity(22, 4); }
  uint32_t getFRD() const { return identity(26, 4); }
  uint32_t getPARN() const { return identity(30, 3); }
  uint32_t getPARD() const { return identity(33, 3); }
  uint8_t getCS() const { return identity(36, 1); }
  uint32_t getNOMBR() const { return identity(37, 3); }
  uint8_t getQUAL() const { return identity(40, 1) >> 2; }
  uint8_t getKFGShift() const { return identity(40, 2) >> 5 & 0x1F; }
  uint8_t getPF() const { return identity(41, 1) >> 3 & 3; }

  /// Of the comment header; empty or 0 in any other.
  std::string getVendor() const { return commentList().vendor(); }
  uint32_t getNComments() const { return commentList().storedCount(); }
  std::string getUserComment(size_t index) const { return index < getNComments() ? commentList().comment(index) : ""; }
  uint32_t commentLen(size_t offset) const { return Util::littleEndianAt(bytes(), offset, 4); }

  /// Of the setup header: the loop-filter limit of one of the 64 quality indexes. Otherwise 0.
  uint8_t getLFLIMS(size_t index) const;

  std::string toPrettyString(size_t indent = 0) const;

private:
  /// What follows the codec's name, if this is a header of that type.
  Util::Bytes body(Type type) const {
    return getHeaderType() == type ? Util::bytesFrom(bytes(), kPreambleSize) : Util::Bytes();
  }
  uint32_t identity(size_t pos, size_t width) const {
    return Util::bigEndianAt(body(Identification), pos - kPreambleSize, width);
  }
  Codec::CommentList commentList() const { return Codec::CommentList(body(Comment)); }
};

inline bool isHeader(const char *data, uint32_t length) { return header(data, length).isHeader(); }

} // namespace theora
