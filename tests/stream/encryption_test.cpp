/*
 * Encrypts packets in counter mode and in CBC and compares the frames with the output of the
 * openssl command under the same key. The fixture adds a source track, whose type and codec decide
 * what gets encrypted, and a target track derived from it, whose number the finished packet must
 * carry. Time, offset and key flag have to survive encryption.
 */
#include "stream/encryption.h"

#include "base/byte_writer.h"
#include "stream/kxsc_meta.h"
#include "stream/kxsc_packet.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace {

using namespace Testing;

const std::string kKey = randomBytes(16);
constexpr uint64_t kIv = 0x0123456789abcdef;

std::string openssl(const char *cipher, const std::string &iv, const std::string &plain) {
  return outputOf({"openssl", "enc", cipher, "-nopad", "-K", toHex(kKey), "-iv", toHex(iv)}, {.input = plain});
}

// The length prefix counts the type byte but not itself, so the result is `size` + 4 bytes long.
std::string nalUnit(char type, size_t size) {
  std::string unit;
  Util::appendBigEndian(unit, size, 4);
  return unit + type + randomBytes(size - 1, size);
}

class Aes : public testing::Test {
protected:
  Aes() { aes.setEncryptKey(kKey.data()); }

  /// A track that is derived from one of this type and codec.
  size_t targetFor(const char *type, const char *codec) {
    const size_t source = meta.addTrack(), target = meta.addTrack();
    meta.setType(source, type);
    meta.setCodec(source, codec);
    meta.setSourceTrack(target, source);
    return target;
  }

  static KXSC::Packet packetOf(const std::string &frame) {
    KXSC::Packet packet;
    packet.genericFill(1000, -40, 0, frame.data(), frame.size(), 77, true);
    return packet;
  }

  static std::string frameOf(const KXSC::Packet &packet, size_t track) {
    EXPECT_EQ(packet.getTrackId(), track);
    EXPECT_EQ(packet.getTime(), 1000u);
    EXPECT_EQ(static_cast<int64_t>(packet.getInt("offset")), -40);
    EXPECT_TRUE(packet.getFlag("keyframe"));
    std::string frame;
    packet.getString("data", frame);
    return frame;
  }

  Encryption::AES aes;
  KXSC::Meta meta;
};

TEST_F(Aes, CounterModeLeavesOnlyTheLeadOfVideoClear) {
  // The clear lead is 96 bytes plus the remainder of the size by 16: 200 gives 96 + 8 = 104, and
  // 97 gives the whole frame. Video of 96 bytes and audio are encrypted from the first byte.
  for (const auto &[type, size, clear] :
       {std::tuple{"video", 96, 0}, {"video", 97, 97}, {"video", 200, 104}, {"audio", 201, 0}}) {
    const std::string frame = randomBytes(size);
    const size_t target = targetFor(type, "any");
    EXPECT_EQ(frameOf(aes.encryptPacketCTR(meta, packetOf(frame), kIv, target), target),
              frame.substr(0, clear) +
                  openssl("-aes-128-ctr", fromHex("0123456789abcdef 0000000000000000"), frame.substr(clear)))
        << type << " of " << size;
  }
}

TEST_F(Aes, SampleEncryptionChainsOneBlockInTenThroughTheSlices) {
  // Offsets include the length prefix: 4 + 32 clear bytes make 36, and the next block starts 160
  // bytes later at 196. A block needs at least one byte after it, so the unit of 208 bytes, where
  // a second block would end exactly at 212, gets one. The last unit claims 500 bytes but is cut
  // short, and stays clear.
  const std::pair<std::string, std::vector<size_t>> unitsAndBlocks[] = {
      {nalUnit(7, 100), {}},           {nalUnit(5, 48), {}},
      {nalUnit(5, 49), {36}},          {nalUnit(1, 208), {36}},
      {nalUnit(0x41, 209), {36, 196}}, {nalUnit(1, 500).substr(0, 80), {}}};
  std::string frame, plainBlocks;
  std::vector<size_t> blocks;
  for (const auto &[unit, offsets] : unitsAndBlocks) {
    for (const size_t offset : offsets) {
      blocks.push_back(frame.size() + offset);
      plainBlocks += unit.substr(offset, 16);
    }
    frame += unit;
  }
  std::string iv = randomBytes(16, 2), expected = frame;
  // The chain is not restarted between units, so encrypting the joined blocks in one go gives the
  // expected bytes.
  const std::string chain = openssl("-aes-128-cbc", iv, plainBlocks);
  for (size_t i = 0; i < blocks.size(); ++i) expected.replace(blocks[i], 16, chain, 16 * i, 16);

  const size_t h264 = targetFor("video", "H264"), hevc = targetFor("video", "HEVC");
  // HEVC goes first because it must leave `iv` alone as well; a changed `iv` would break the H264
  // comparison.
  EXPECT_EQ(frameOf(aes.encryptPacketCBC(meta, packetOf(frame), iv.data(), hevc), hevc), frame);
  EXPECT_EQ(frameOf(aes.encryptPacketCBC(meta, packetOf(frame), iv.data(), h264), h264), expected);
  EXPECT_EQ(iv, chain.substr(chain.size() - 16));
}

TEST_F(Aes, AFailureGivesNothingRatherThanClearData) {
  const KXSC::Packet packet = packetOf(nalUnit(5, 200));
  const size_t target = targetFor("video", "H264");
  char iv[16] = {};
  EXPECT_EQ(aes.encryptBlockCBC(iv, std::string(17, 'x')), "");
  EXPECT_FALSE(aes.encryptPacketCTR(meta, packet, kIv, KXSC::kNoTrack));

  Encryption::AES keyless;
  // Setting a decryption key takes away the ability to encrypt, so this object must now refuse
  // just like the one without a key.
  aes.setDecryptKey(kKey.data());
  for (Encryption::AES *unable : {&keyless, &aes}) {
    EXPECT_EQ(unable->encryptBlockCTR(kIv, "text"), "");
    EXPECT_FALSE(unable->encryptPacketCTR(meta, packet, kIv, target));
    EXPECT_FALSE(unable->encryptPacketCBC(meta, packet, iv, target));
  }
}

} // namespace
