/*
 * Parses an encoded MPEG-2 stream packet by packet with the sizes ffprobe reports, then as a
 * whole, then cut short.
 */
#include "bitstreams.h"
#include "codec/mpeg.h"

#include <gtest/gtest.h>

using namespace Testing;

TEST(Mpeg2, ReadsTheHeadersOfEachFrame) {
  const Encoded clip("-c:v mpeg2video -bf 1 -f mpeg2video");
  const std::string stream = clip.bytes();
  std::string order;
  size_t offset = 0;
  for (const std::string &size : split(ffprobe("-of default=nw=1:nk=1 -show_entries packet=size", {clip.path()}))) {
    const Mpeg::MPEG2Info info = Mpeg::parseMPEG2Headers(&stream[offset], std::stoul(size));
    EXPECT_EQ(info.hasSequenceHeader, offset == 0);
    // Types 1, 2 and 3 index I, P and B. Packets come in decoding order, so P2 precedes B1, which
    // is shown first.
    order += "?IPB????"[info.pictureType] + std::to_string(info.temporalReference);
    offset += std::stoul(size);
  }
  EXPECT_EQ(order, "I0P2B1P4B3P5");

  Mpeg::MPEG2Info info;
  Mpeg::parseMPEG2Headers(stream.data(), stream.size(), info);
  EXPECT_EQ(info.width, 322u);
  EXPECT_EQ(info.height, 182u);
  EXPECT_DOUBLE_EQ(info.fps, clip.frameRate());
  // Size and frame rate end with byte 8. Reusing info shows that a stale flag is cleared.
  for (size_t size = 0; size < 8; ++size) {
    Mpeg::parseMPEG2Headers(stream.data(), size, info);
    EXPECT_FALSE(info.hasSequenceHeader) << size;
  }
}
