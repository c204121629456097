/*
 * Compares the FLAC metadata and frame parsers with metaflac on a file made by ffmpeg, then feeds
 * them hand-made bytes. The first test walks the chain of metadata blocks, keeps a pointer to each
 * by type, and parses them in place out of the loaded file. The others cover coded numbers, a lost
 * sync word and stored lengths that exceed the buffer.
 */
#include "codec/flac.h"

#include "support/media.h"

#include <gtest/gtest.h>
#include <map>

using namespace Testing;

TEST(Flac, AgreesWithMetaflac) {
  const TempDir folder;
  const std::string path = folder / "tone.flac", cover = folder / "cover.png";
  ffmpeg("-f lavfi -i sine=r=96000:d=0.5 -ac 2 -sample_fmt s32 -frame_size 4096", {path});
  ffmpeg("-f lavfi -i testsrc=s=32x24 -frames 1", {cover});
  outputOf({"metaflac", "--remove-all-tags", "--set-tag=TITLE=Tone",
            "--set-tag=A=", "--import-picture-from=4||Back||" + cover, path});

  const std::string file = readFile(path);
  ASSERT_TRUE(FLAC::is_header(file.data()));
  std::map<std::string, const char *> blocks;
  const char *next = file.data() + 4;
  const auto rest = [&](const char *from) { return static_cast<size_t>(file.data() + file.size() - from); };
  // A default block is not the last, which lets the loop start. The step also runs after the last
  // block, so next ends on the first audio frame, which the final check of this test needs.
  for (FLAC::MetaBlock block; !block.getLast(); next += 4 + block.getSize()) {
    block = FLAC::MetaBlock(next, rest(next));
    blocks[block.getType()] = next;
  }
  // The output keeps metaflac's own line break, which is why the expected texts below have none
  // after a shown value.
  const auto shown = [&](const std::string &field) { return outputOf({"metaflac", "--show-" + field, path}); };

  EXPECT_EQ(FLAC::StreamInfo(blocks.at("STREAMINFO"), 38).toPrettyString(),
            "STREAMINFO metadata block (34b, non-last):\n  Min block size: " + shown("min-blocksize") +
                "  Max block size: " + shown("max-blocksize") + "  Min frame size: " + shown("min-framesize") +
                "  Max frame size: " + shown("max-framesize") + "  Sample rate: " + shown("sample-rate") +
                "  Channels: " + shown("channels") + "  Bits: " + shown("bps") +
                "  Samples: " + shown("total-samples") + "  Checksum: " + shown("md5sum"));

  const FLAC::VorbisComment comments(blocks.at("VORBIS_COMMENT"), rest(blocks.at("VORBIS_COMMENT")));
  EXPECT_TRUE(comments.toPrettyString().ends_with("  Vendor: " + shown("vendor-tag") +
                                                  "  Comment count: 2\n    TITLE=Tone\n    A=\n"));
  EXPECT_EQ(comments.getComment(1), "A=");
  EXPECT_EQ(comments.getComment(2), "");

  const FLAC::Picture picture(blocks.at("PICTURE"), rest(blocks.at("PICTURE")));
  EXPECT_EQ(std::string(picture.getData(), picture.getDataLen()), readFile(cover));
  EXPECT_TRUE(picture.toPrettyString().ends_with(
      "  Picture type: Cover (back)\n  Mime type: image/png\n  Description: Back\n  Dimensions: 32x24\n"
      "  Color depth: 24\n  Color count: 0\n  Picture data size: " +
      std::to_string(picture.getDataLen()) + "b\n"));
  EXPECT_EQ(FLAC::Frame(next).toPrettyString(), "FLAC frame, fixed block size, 4096 samples, 96000 Hz, 2 Ch, 24-bit\n");
}

TEST(Flac, ReadsFrameHeadersAndNumbersOfEveryLength) {
  EXPECT_EQ(FLAC::Frame("\xFF\xF9\x7D\xAE").toPrettyString(),
            "FLAC frame, variable block size, 2 samples, 2 Hz, 2 Ch, 32-bit\n");
  // The 14-bit sync code ends in a 0 bit; FC sets it where F8 would not. The rest of the header
  // must then go unread.
  const FLAC::Frame noSync("\xFF\xFC\xC9\x18\x01");
  EXPECT_EQ(noSync.toPrettyString(), "Invalid frame");
  EXPECT_EQ(noSync.channels() + noSync.rate() + noSync.utfVal(), 0u);

  // The numbers extend the UTF-8 scheme to seven bytes: C280 holds 2 << 6 = 128, and FE is
  // followed by six bytes of six bits, 36 in all. FF and 80 cannot start a number and give 0.
  const std::pair<const char *, uint64_t> numbers[] = {
      {"7F", 127}, {"C280", 128}, {"F0908080", 65536}, {"F888808080", 1 << 21}, {"FEBFBFBFBFBFBF", 0xFFFFFFFFF},
      {"FF", 0},   {"80", 0}};
  for (const auto &[coded, value] : numbers)
    EXPECT_EQ(FLAC::Frame(("\xFF\xF8\xC9\x18" + fromHex(coded)).data()).utfVal(), value) << coded;
}

TEST(Flac, StoredLengthsDoNotLeadOutOfTheBlock) {
  // The block claims 16777215 bytes and its picture 0x7FFFFFFF, with a single byte left. Fields in
  // front of the bad length stay readable, such as the width 0x20 = 32. Cut to 12 bytes, the block
  // ends just before the one character of the MIME type.
  const std::string block =
      fromHex("86FFFFFF 00000003 00000001 41 00000000 00000020 00000018 00000008 00000000 7FFFFFFF 00");
  const FLAC::Picture picture(block.data(), block.size());
  EXPECT_EQ(picture.getWidth(), 32u);
  EXPECT_EQ(picture.getDataLen(), 0u);
  EXPECT_EQ(picture.getData(), nullptr);
  EXPECT_EQ(FLAC::Picture(block.data(), 12).getMime(), "");
  EXPECT_EQ(FLAC::VorbisComment(block.data(), block.size()).getVendor(), "");
  EXPECT_EQ(FLAC::MetaBlock(block.data(), 4).toPrettyString(), "PICTURE metadata block (16777215b, last)\n");
  EXPECT_EQ(FLAC::StreamInfo(block.data(), 3).toPrettyString(), "");
}
