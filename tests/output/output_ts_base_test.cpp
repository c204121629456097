// The packings that no MP4 made by FFmpeg leads to.
#include "output/output_ts_base.h"
#include "support/files.h"

#include <gmock/gmock.h>

namespace {

using testing::EndsWith;
using Testing::fromHex;
using testing::StartsWith;
using Testing::toHex;

struct Settings {
  Settings() { Vesk::HTTPOutput::init(&settings, capabilities); }
  Socket::Connection nobody;
  Util::Config settings;
  JSON::Value capabilities;
};

class Packer : Settings, Vesk::TSOutput {
public:
  Packer(const char *type, const char *codec, const std::string &init = "") : TSOutput(nobody, settings, capabilities) {
    meta.reInit();
    currentTrack = meta.addTrack();
    meta.setType(currentTrack, type);
    meta.setCodec(currentTrack, codec);
    meta.setInit(currentTrack, init);
    meta.setRate(currentTrack, 48000);
  }

  /// All TS packets for one keyframe, at 1 s unless told, behind the tables.
  std::string pack(std::string_view data, uint64_t time = 1000) {
    tsPacketCount = 0;
    currentPacket = KXSC::MediaPacketView{{.time = time, .keyframe = true}, data};
    sendNext();
    flush();
    return std::exchange(sent, {});
  }

  /// The same without tables, TS headers and stuffing, in hexadecimal.
  std::string payload(std::string_view data, uint64_t time = 1000) {
    const std::string packets = pack(data, time);
    std::string joined;
    for (size_t at = 3 * TS::kPacketSize; at < packets.size(); at += TS::kPacketSize) {
      const std::string packet = packets.substr(at, TS::kPacketSize);
      joined += packet.substr(packet[3] & 0x20 ? 5 + static_cast<uint8_t>(packet[4]) : 4);
    }
    return toHex(joined);
  }

private:
  void sendTS(const char *data, size_t length) override { sent.append(data, length); }
  std::string sent;
};

std::string hex(std::string_view spaced) { return toHex(fromHex(spaced)); }

TEST(TsPacking, ShortNalPrefixesBecomeStartCodesWithinTheStatedLength) {
  const std::string twoBytePrefixes = fromHex("01 42 00 1e fd e1 0002 6742 01 0002 68ce");
  const std::string pes = Packer("video", "H264", twoBytePrefixes).payload(fromHex("0002 09f0 0003 65aabb 0009 41"));
  EXPECT_THAT(pes, EndsWith(hex("00000001 09f0 00000001 6742 00000001 68ce 00000001 65aabb")));
  EXPECT_EQ(std::stoul(pes.substr(8, 4), nullptr, 16), pes.size() / 2 - 6);
}

TEST(TsPacking, AFrameTooLongForThePesLengthIsUnbounded) {
  const auto lengthField = [](size_t frameSize) {
    return Packer("video", "HEVC")
        .payload(fromHex("0000ff") + char(frameSize - 4) + std::string(frameSize - 4, 'x'))
        .substr(8, 4);
  };
  EXPECT_NE(lengthField(65477), "0000");
  EXPECT_EQ(lengthField(65478), "0000");
}

TEST(TsPacking, FramesTheOtherCodecs) {
  EXPECT_THAT(Packer("audio", "AAC", fromHex("1190")).payload("a"), EndsWith(hex("210005c101 fff14c80011ffc 61")))
      << "1 s moves to the frame grid, at 90240";
  EXPECT_THAT(Packer("audio", "opus").payload(std::string(256, '\0')),
              testing::AllOf(StartsWith("000001bd"), EndsWith("7fe0ff01" + std::string(512, '0'))));
  EXPECT_THAT(Packer("meta", "JSON").payload("{}"), testing::AllOf(StartsWith("000001fc"), EndsWith("00027b7d")));
  EXPECT_THAT(Packer("meta", "SCTE35").payload("{}"), testing::AllOf(StartsWith("00fc"), testing::HasSubstr("2932e0")));
  EXPECT_EQ(Packer("meta", "SCTE35").pack("not JSON"), "");
  EXPECT_EQ(Packer("meta", "rawts").pack(std::string(400, 'G')), std::string(376, 'G'));
}

/// The presentation time of a PES, in 90 kHz ticks.
uint64_t ptsOf(const std::string &pesInHex) {
  const std::string pes = fromHex(pesInHex);
  const auto byte = [&](size_t at) { return uint64_t{static_cast<uint8_t>(pes.at(at))}; };
  return (byte(9) >> 1 & 7) << 30 | byte(10) << 22 | (byte(11) >> 1) << 15 | byte(12) << 7 | byte(13) >> 1;
}

TEST(TsPacking, PutsAnAacFrameOnThePlaceWhoseMillisecondItHas) {
  Packer packer("audio", "AAC", fromHex("1190"));
  const struct {
    uint64_t time, pts;
  } frames[] = {{0, 0}, {21, 1920}, {2154, 193920}, {2133, 192000}, {2154, 193920}, {1000, 90240}};
  for (const auto &[time, pts] : frames) EXPECT_EQ(ptsOf(packer.payload("a", time)), pts) << time << " ms";
}

} // namespace
