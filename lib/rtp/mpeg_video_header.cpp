/*
 * Writes and reads the bit fields of the MPEG video header straight in the payload bytes that it
 * views.
 */
#include "rtp/mpeg_video_header.h"

#include "base/strings.h"

namespace RTP {

void MPEGVideoHeader::setTempRef(uint16_t reference) {
  data[0] |= reference >> 8 & 3;
  data[1] = reference & 0xFF;
}

uint16_t MPEGVideoHeader::getTotalLen() const {
  // An extended header takes 8 bytes, plus data[8] more when bit 0x40 of byte 4 is set: a data[8]
  // of 3 gives 11.
  if (!isExtended()) return kSize;
  return 2 * kSize + (data[4] & 0x40 ? data[8] : 0);
}

std::string MPEGVideoHeader::toString() const {
  const auto flag = [](bool set, const char *name) { return set ? name : ""; };
  return Util::formatString("TR=%d%s%s%s%s PicType=%d%s BFC=%d%s FFC=%d", (data[0] & 3) << 8 | data[1],
                            flag(isExtended(), " Ext"), flag(data[2] & kSequence, " SeqHead"),
                            flag(data[2] & kBegin, " SliceBegin"), flag(data[2] & kEnd, " SliceEnd"), data[2] & 7,
                            flag(data[3] & 0x80, " FBV"), data[3] >> 4 & 7, flag(data[3] & 0x08, " FFV"), data[3] & 7);
}

} // namespace RTP
