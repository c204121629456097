/*
 * Checks the Vorbis header parser on an identification header given as bytes and on setup headers
 * packed bit by bit. The modes come last in a setup header, so reading them correctly proves that
 * each codebook, floor, residue and mapping before them was skipped by its exact length.
 */
#include "codec/vorbis.h"

#include "support/files.h"

#include <gtest/gtest.h>

using namespace Testing;

namespace {

const std::string kIdentification = "\1vorbis" + fromHex("00000000 02 44AC0000 FFFFFFFF 00F40100 00000000 B8 01");

vorbis::header viewOf(const std::string &packet) { return {packet.data(), static_cast<uint32_t>(packet.size())}; }

/// A setup header from blank-separated fields: "16=2" is a width and a value, "16" that many zero bits.
std::string setupOf(const std::string &fields) {
  std::string packet = "\5vorbis";
  size_t bit = 0;
  for (const std::string &field : split(fields, ' ')) {
    const auto parts = split(field, '=');
    uint64_t value = parts.size() > 1 ? std::stoull(parts[1], nullptr, 0) : 0;
    for (int left = std::stoi(parts[0]); left; --left, ++bit, value >>= 1) {
      if (bit % 8 == 0) packet += '\0';
      packet.back() |= (value & 1) << bit % 8;
    }
  }
  return packet;
}

/// A whole header around one codebook, with the parts that encoders seldom write: a floor of type 0 and two submaps.
std::string setupAround(const std::string &codebook) {
  return setupOf("8 24=0x564342 " + codebook + " 6 16  6 16=0 54 4=1 16  6 16=2 72 6 8 3=5 1=1 5=1 24" +
                 "  6 16 1=1 4=1 1=1 8 2 2 8 48  6 1=1 16=3 16=4 8=5");
}

} // namespace

TEST(Vorbis, ReadsAndChecksTheIdentificationHeader) {
  EXPECT_EQ(viewOf(kIdentification).getAudioSampleRate(), 44100u);
  EXPECT_EQ(viewOf(kIdentification).toPrettyString(1),
            "  Vorbis Header\n   Magic Number: vorbis\n   Header Type: 1\n   ID Header\n   VorbisVersion: 0\n"
            "   AudioChannels: 2\n   BitrateMaximum: ffffffff\n   BitrateNominal: 1f400\n   BitrateMinimum: 0\n"
            "   BlockSize0: 8\n   BlockSize1: 11\n   FramingFlag: 1\n");
  EXPECT_TRUE(viewOf(kIdentification).validate());
  EXPECT_FALSE(viewOf(kIdentification + '\0').validate());
  // The changes hit the packet type, the version, the channel count, the block sizes (11 before 8,
  // the wrong order) and the framing bit.
  for (const auto &[pos, byte] : {std::pair{0, 2}, {7, 1}, {11, 0}, {28, 0x8B}, {29, 0}})
    EXPECT_FALSE(viewOf(std::string(kIdentification).replace(pos, 1, 1, byte)).validate()) << pos;

  // Fifteen bytes end inside the sample rate, which starts at byte 12.
  const vorbis::header cut(kIdentification.data(), 15);
  EXPECT_EQ(cut.getAudioSampleRate(), 0u);
  EXPECT_FALSE(cut.checkDataSize(16));
  EXPECT_EQ(cut.getInt24(11), 0x0244ACu);
  EXPECT_EQ(vorbis::reverseByte24(0xFF123456), 0x563412u);
}

TEST(Vorbis, WalksEveryKindOfCodebookToTheModes) {
  // In the ordered books a run's width shrinks with the entries left: 125 need 7 bits, and the 25
  // after a run of 100 need 5. The last book stores 3 * 20 = 60 values of one bit.
  for (const char *codebook : {"16=1 24=3 1=0 1=0 15 4=0",                     // plain lengths
                               "16=1 24=2 1=0 1=1 1=0 1=1 5 4=0",              // sparse
                               "16=3 24=125 1=1 5 7=100 5=25 4=1 64 4=1 1 10", // ordered; five values, as 5^3 = 125
                               "16=3 24=124 1=1 5 7=124 4=1 64 4=1 1 8",       // four values
                               "16=3 24=20 1=1 5 5=20 4=2 64 4=0 1 60"}) {
    const auto modes = viewOf(setupAround(codebook)).readModeDeque(2);
    ASSERT_EQ(modes.size(), 1u) << codebook;
    EXPECT_EQ(std::tuple(modes[0].blockFlag, modes[0].windowType, modes[0].transformType, modes[0].mapping),
              std::tuple(true, 3, 4, 5));
  }
}

TEST(Vorbis, GivesNoModesForABrokenSetupHeader) {
  // With no dimensions, there is no root to take for the number of values.
  EXPECT_TRUE(viewOf(setupAround("16=0 24=3 1 1 15 4=1 64 4 1")).readModeDeque(2).empty());
  // 65535 * 0xFFFFFF values overflow 32 bits, and the packet is far too short for them.
  EXPECT_TRUE(viewOf(setupAround("16=65535 24=0xFFFFFF 1=1 5 24=0xFFFFFF 4=2 64 4=15 1")).readModeDeque(2).empty());
  const std::string whole = setupAround("16=1 24=3 1 1 15 4");
  for (uint32_t length = 0; length < whole.size(); ++length)
    EXPECT_TRUE(vorbis::header(whole.data(), length).readModeDeque(2).empty()) << length;
}
