/*
 * Checks the ADTS frame parser and the AudioSpecificConfig helpers against hand-made headers and
 * against ffmpeg. The two classes feed each other: a parsed frame yields a config through
 * getInit(), and adtsHeader() turns a config and a payload size back into a header. Streams are
 * walked by adding the complete size read from each header. Generated frames are judged by what
 * ffmpeg decodes from them.
 */
#include "codec/adts.h"
#include "support/media.h"

#include <gtest/gtest.h>

using namespace Testing;

namespace {

aac::adts frameOf(const char *hex) {
  const std::string bytes = fromHex(hex);
  return {bytes.data(), bytes.size()};
}

} // namespace

TEST(Adts, WalksAndRebuildsTheHeadersOfFfmpeg) {
  for (const auto &[rate, channels] : {std::pair{44100u, 2u}, {8000u, 1u}, {96000u, 6u}, {48000u, 8u}}) {
    const std::string stream = ffmpeg("-f lavfi -i sine=d=0.3 -c:a aac -ar " + std::to_string(rate) + " -ac " +
                                      std::to_string(channels) + " -f adts -");
    size_t offset = 0, samples = 0;
    while (offset < stream.size()) {
      aac::adts frame(&stream[offset], stream.size() - offset);
      // An ASSERT, since offset next moves by a size read from this same header. The parser is
      // handed the whole rest of the stream and has to find the end of the frame itself.
      ASSERT_TRUE(frame.sameHeader({stream.data(), 7}));
      EXPECT_EQ(frame.getFrequency(), rate);
      EXPECT_EQ(frame.getChannelCount(), channels);
      EXPECT_EQ(aac::AudSpecConf::adtsHeader(frame.getInit(), frame.getPayloadSize()) +
                    std::string(frame.getPayload(), frame.getPayloadSize()),
                stream.substr(offset, frame.getCompleteSize()));
      offset += frame.getCompleteSize();
      samples += frame.getSampleCount();
    }
    // The encoder adds a priming frame and fills up the last one. At 44100 Hz, 0.3 s are 13230
    // samples, so 13230 to 15278 pass; 14 frames of 1024 give 14336.
    EXPECT_NEAR(samples, rate * 0.3 + 1024, 1024);
  }
}

TEST(Adts, UnusableHeadersAreInvalid) {
  // After the inputs that are too short, each header departs from the usable fff15080021ffc in one
  // field: it announces a CRC, for which seven bytes are too few, breaks the sync word, has
  // channel configuration 0 or has the reserved frequency index 13.
  for (const char *hex :
       {"", "ff", "fff1508002 1f", "fff05080021ffc", "ffe15080021ffc", "fff15000021ffc", "fff17480021ffc"}) {
    EXPECT_FALSE(frameOf(hex)) << hex;
    EXPECT_FALSE(frameOf(hex).sameHeader(frameOf(hex))) << hex;
  }
  EXPECT_EQ(frameOf("").getPayload(), nullptr);
  EXPECT_EQ(frameOf("").getInit(), fromHex("0000"));
  EXPECT_EQ(frameOf("fff15080007ffc").getPayloadSize(), 0u);
  // The header states a length of 16; less nine bytes of header and CRC that leaves 7, although no
  // payload follows here. Its last two bits hold 3, which means four blocks of 1024 samples.
  EXPECT_EQ(frameOf("fff85080021fff 1234").toPrettyString(),
            "ADTS packet (payload size: 7)\n  MPEG-2\n  CRC present\n  MPEG-4 audio object type: 2\n"
            "  Frequency: 44100Hz\n  Channels: 2\n  Samples: 4096\n");
}

TEST(AudioSpecificConfig, GivesRateChannelsSamplesAndHeader) {
  // In 1780562210 the frequency index 15 announces a 24-bit rate, 0xAC44 = 44100, which the header
  // names by index 4 again. In f8e640 type 31 is an escape: six more bits hold 7, giving type 32 +
  // 7 = 39.
  const struct {
    const char *what, *config;
    uint32_t rate;
    uint16_t channels, samples;
    const char *header;
  } cases[] = {
      {"LC", "1210", 44100, 2, 1024, "fff15080021ffc"},
      {"short frames", "118c", 48000, 1, 960, "fff14c40021ffc"},
      {"HE-AAC is labelled LC", "2b118800", 24000, 2, 1024, "fff15880021ffc"},
      {"HE-AAC v2 too", "eb098800", 24000, 1, 1024, "fff15840021ffc"},
      {"an explicit rate", "1780562210", 44100, 2, 1024, "fff15080021ffc"},
      {"an escaped object type", "f8e640", 48000, 2, 1024, "fff18c80021ffc"},
      {"nothing", "", 96000, 8, 1024, "fff10000021ffc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = fromHex(c.config);
    EXPECT_EQ(aac::AudSpecConf::rate(config), c.rate);
    EXPECT_EQ(aac::AudSpecConf::channels(config), c.channels);
    EXPECT_EQ(aac::AudSpecConf::samples(config), c.samples);
    EXPECT_EQ(toHex(aac::AudSpecConf::adtsHeader(config, 9)), c.header);
  }
}

/// FFmpeg decodes the silent frame of each standard layout without a complaint, to nothing but zeros.
TEST(Adts, SilentFramesDecodeToSilence) {
  const TempDir folder;
  // LC at 48 kHz, Main at 44.1, LTP at 8 kHz, and HE-AAC, whose core is LC.
  for (const char *config : {"1188", "1190", "1198", "11a0", "11a8", "11b0", "11b8", "0a10", "2588", "2b1188"}) {
    const std::string asc = fromHex(config), frame = aac::AudSpecConf::silentFrame(asc);
    ASSERT_FALSE(frame.empty()) << config;
    std::string stream;
    for (int i = 0; i < 20; ++i) stream += aac::AudSpecConf::adtsHeader(asc, frame.size()) + frame;
    writeFile(folder / "silence.aac", stream);
    const Outcome decoded = run({"ffmpeg", "-v", "error", "-i", folder / "silence.aac", "-f", "s16le", "-"});
    EXPECT_EQ(decoded.errors, "") << config;
    EXPECT_EQ(decoded.output.size(), 20 * aac::AudSpecConf::samples(asc) * 2u * aac::AudSpecConf::channels(asc))
        << config;
    EXPECT_EQ(decoded.output.find_first_not_of('\0'), std::string::npos) << config;
  }
  // A layout that a program config element tells, and a coder that an ADTS header cannot name, get none.
  EXPECT_EQ(aac::AudSpecConf::silentFrame(fromHex("1180")), "");
  // The escaped type is 32 + 12 = 44, while the two profile bits of ADTS reach types 1 to 4 only.
  EXPECT_EQ(aac::AudSpecConf::silentFrame(fromHex("f988")), "");
}

/// A frame of no channel element passes through FFmpeg's decoder without a word and without sound, between frames of
/// real sound, whose decode stays the same to the last sample.
TEST(Adts, AFrameOfNoElementDecodesToNothing) {
  const TempDir folder;
  run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:r=24000:d=2", "-ac", "2", "-c:a", "aac", "-f", "adts",
       folder / "real.aac"});
  const std::string real = readFile(folder / "real.aac");
  std::string stream;
  for (size_t at = 0, frame = 0; at + 7 <= real.size(); ++frame) {
    const aac::adts header(real.data() + at, 7);
    ASSERT_TRUE(header) << at;
    if (frame % 10 == 5)
      for (int i = 0; i < 3; ++i)
        stream += aac::AudSpecConf::adtsHeader(header.getInit(), 1) + aac::AudSpecConf::frameOfNoElement();
    stream += real.substr(at, header.getCompleteSize());
    at += header.getCompleteSize();
  }
  writeFile(folder / "filled.aac", stream);
  const Outcome source = run({"ffmpeg", "-v", "error", "-i", folder / "real.aac", "-f", "s16le", "-"});
  const Outcome filled = run({"ffmpeg", "-v", "error", "-i", folder / "filled.aac", "-f", "s16le", "-"});
  EXPECT_EQ(filled.errors, "");
  // About 48 real frames leave five places for three fillers of 7 + 1 bytes, 120 bytes in all.
  // Without this check the comparison below would also pass if nothing had been inserted.
  EXPECT_GT(stream.size(), real.size() + 100);
  EXPECT_EQ(filled.output, source.output);
}
