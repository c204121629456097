/*
 * Checks RIFF chunks against ffmpeg, which writes one wave file for our dump and reads another
 * that is built here. chunkOf assembles chunks from a type and payload, and dumpOf prints what the
 * parser makes of them; the last test uses both on chunks that are cut short, overstated or deeply
 * nested.
 */
#include "formats/riff.h"

#include "support/media.h"

#include <gmock/gmock.h>
#include <sstream>

using namespace Testing;
using testing::HasSubstr;

namespace {

std::string chunkOf(const char *type, const std::string &payload) {
  std::string header(8, '\0');
  RIFF::Chunk(header.data(), type, payload.size());
  // An odd payload gets a padding byte that the size field leaves out: "abcde" states 5 but takes
  // 14 bytes with its header.
  return header + payload + std::string(payload.size() % 2, '\0');
}

std::string dumpOf(const std::string &bytes) {
  std::ostringstream out;
  RIFF::Chunk(bytes.data(), bytes.size()).toPrettyString(out);
  return out.str();
}

} // namespace

TEST(Riff, ReadsAWaveFileFromFfmpeg) {
  const TempDir folder;
  // Six channels of 4 bytes make blocks of 24, and 48000 of these 1152000 bytes a second. A tenth
  // of a second is 4800 blocks, or 115200 bytes plus the 8 of the header.
  ffmpeg("-f lavfi -i sine=r=48000:d=0.1 -ac 6 -c:a pcm_f32le", {folder / "in.wav"});
  const std::string dump = dumpOf(readFile(folder / "in.wav"));
  EXPECT_THAT(dump, HasSubstr("  [fmt ] (48b):\n   Codec: ? (65534)\n   Channels: 6\n   Sample rate: 48000Hz\n"
                              "   Bytes/s: 1152000\n   Block size: 24 bytes\n   Sample size: 32 bits\n"
                              "   -- extended 22bytes --\n   Valid bits: 32\n   Channel mask: 63\n   GUID: " +
                              fromHex("0300000000001000800000AA00389B71") +
                              "\n  [fact] (12b):\n   Samples per channel: 4800\n  [LIST] INFO ("));
  EXPECT_THAT(dump, HasSubstr("\n     Software: Lavf"));
  EXPECT_TRUE(dump.ends_with("  [data] UNIMPLEMENTED (115208b)\n"));
}

TEST(Riff, FfmpegReadsOurWaveFile) {
  const TempDir folder;
  // 4000 bytes at 4 a block are the 1000 samples per channel that the fact chunk states.
  const std::string samples = randomBytes(4000), format = RIFF::fmt::generate(1, 2, 44100, 176400, 4, 16);
  EXPECT_EQ(format, fromHex("666D7420 12000000 0100 0200 44AC0000 10B10200 0400 1000 0000"));
  EXPECT_EQ(RIFF::fact::generate(1000), fromHex("66616374 04000000 E8030000"));
  writeFile(folder / "out.wav",
            chunkOf("RIFF", "WAVE" + format + RIFF::fact::generate(1000) + chunkOf("data", samples)));
  EXPECT_EQ(ffmpeg("-i", {folder / "out.wav", "-ar", "44100", "-ac", "2", "-f", "s16le", "-"}), samples);
}

TEST(Riff, StaysInsideItsChunks) {
  // States 4 bytes of payload but keeps only 2.
  const std::string tooLong = chunkOf("data", "1234").substr(0, 10);
  EXPECT_EQ(dumpOf(chunkOf("LIST", "INFO" + chunkOf("ISFT", "abcde") + chunkOf("fact", "") + tooLong)),
            "[LIST] INFO (44b):\n  [ISFT] (13b):\n   Software: abcde\n  [fact] (8b):\n   Samples per channel: 0\n"
            "  INVALID CHUNK\n");
  // With a length of 0 the stated size is not held against the buffer, so even the cut chunk
  // counts as valid.
  EXPECT_TRUE(RIFF::Chunk(tooLong.data(), 0u));
  EXPECT_EQ(dumpOf("RIFF"), "INVALID CHUNK\n");
  // The size FFFFFFFC plus 8 for the header would wrap to 4 in 32 bits and seem to fit.
  EXPECT_EQ(dumpOf("RIFF\xFC\xFF\xFF\xFFWAVE"), "INVALID CHUNK\n");

  // A format chunk of 16 bytes has no extension length, and the bytes that follow it must not be
  // read as one.
  const std::string plain = chunkOf("fmt ", std::string(16, '\1')) + "next";
  EXPECT_EQ(RIFF::fmt(plain.data(), plain.size()).getCodec(), "PCMU");
  EXPECT_EQ(RIFF::fmt(plain.data(), plain.size()).getExtLen(), 0);

  std::string nested;
  for (int depth = 0; depth < 1000; ++depth) nested = chunkOf("LIST", "deep" + nested);
  // The depth limit, not the input, decides how far the dump descends.
  EXPECT_EQ(split(dumpOf(nested)).size(), RIFF::kMaxDepth + 2);
}
