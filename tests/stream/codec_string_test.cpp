/*
 * Compares codec strings with fixed texts, for init data written out in hexadecimal and for a
 * record taken from a freshly encoded clip. Init data that is too short or absent leaves the bare
 * name.
 */
#include "stream/codec_string.h"
#include "support/media.h"

#include <gtest/gtest.h>

namespace {

using Testing::fromHex;

TEST(CodecString, FollowsTheInitData) {
  const char *const cases[][3] = {{"H264", "0164001F", "avc1.64001f"},
                                  {"H264", "016400", "avc1"},
                                  {"AV1", "81084000", "av01.0.08M.10"},
                                  {"AV1", "814DE000", "av01.2.13H.12"},
                                  {"AV1", "81", "av01"},
                                  {"HEVC", "", "hev1"},
                                  {"MP3", "", "mp4a.40.34"},
                                  {"OPUS", "", ""}};
  for (const auto &[codec, init, text] : cases) EXPECT_EQ(Util::codecString(codec, fromHex(init)), text);
  EXPECT_EQ(Util::codecString("MP3", "", true), "mp3");
}

TEST(CodecString, DescribesWhatAnHevcEncoderWrote) {
  const Testing::TempDir folder;
  const std::string file =
      Testing::readFile(Testing::makeClip(folder / "a.mp4", 0.1, "-an -c:v libx265 -x265-params level-idc=31"));
  // Everything after the box type is passed on, including the file data behind the record. HEVC
  // stores a level times 30, so 3.1 becomes L93.
  EXPECT_EQ(Util::codecString("HEVC", file.substr(file.rfind("hvcC") + 4)), "hev1.1.6.L93.90");
}

} // namespace
