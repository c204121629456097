/*
 * Sends frames through RTP::Packet::sendData for each codec and checks the payloads that come out.
 * A table pins the cuts and header bytes, AV1 packets are put together again and compared with the
 * frame, and further tests check that sending stays within a borrowed buffer and allocates
 * nothing. For the last of these the global operator new is replaced for the whole program, with a
 * counter for each thread.
 */
#include "fixtures.h"

#include "codec/av1.h"
#include "rtp/mpeg_video_header.h"

#include <cstdlib>

using namespace Testing;

namespace {

// One counter per thread, so that allocations on other threads do not disturb a measurement.
thread_local size_t allocations = 0;

} // namespace

// malloc(0) may return null, which a caller would take for a failure, so an empty request asks for
// one byte.
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  ++allocations;
  return std::malloc(size ? size : 1);
}
// Goes through the form above, so an allocation is counted once whichever form is called. All
// these forms use malloc and free, so that memory can be released by either delete.
void *operator new(size_t size) {
  if (void *memory = operator new(size, std::nothrow)) return memory;
  throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, size_t) noexcept { std::free(memory); }

namespace {

/// Those bytes, filled up to `size`.
std::string unit(const char *start, size_t size) {
  // An empty start gives nothing but filler; a start longer than the size is cut.
  std::string bytes = fromHex(start);
  bytes.resize(size, '\xEE');
  return bytes;
}

// The 2 in the header byte says that a size field follows, so type 15 without payload becomes 7a
// 00. The payload is random, as only the framing matters to these tests.
std::string obu(char type, size_t payloadSize) {
  return static_cast<char>(type << 3 | 2) + AV1::leb128(payloadSize) + randomBytes(payloadSize);
}

Strings packetise(const std::string &codec, const std::string &frame) {
  // A new packet for each frame makes the sequence numbers start at 0, which the table test relies
  // on.
  Strings sent;
  RTP::Packet(96, 1, 0, 1).sendData(collectInto(sent), frame.data(), frame.size(), codec);
  return sent;
}

TEST(Packetisers, CutFramesAsTheirFormatsSay) {
  struct Case {
    std::string codec, frame;
    /// The first bytes of each payload, its size, and "M" for the marker.
    Strings packets;
  };
  const std::string mpegPicture = "000001b3 1400b413 ffffe018 00000100 ffcf";
  // An H264 payload holds at most 1474 bytes. A unit of 1473 loses its own header byte and leaves
  // 1472, which would fit behind the two fragment bytes; but one fragment may not be both start
  // and end, so a byte is held back and the sizes are 1473 and 3. With 3000 the cuts are 1472,
  // 1472 and 55. HEVC does the same behind three bytes. Filler, empty units and units longer than
  // the rest of the frame are dropped, and the marker goes to the last unit sent, except behind a
  // trailing SEI.
  const Case cases[] = {{"H264",
                         withLengths({unit("67", 9), unit("68", 4), unit("65", 20), unit("0c", 10)}),
                         {"67eeeeee 9", "68eeeeee 4", "65eeeeee 20 M"}},
                        {"H264", withLengths({unit("41", 9), unit("06", 9)}), {"41eeeeee 9", "06eeeeee 9"}},
                        {"H264", withLengths({unit("65", 1472)}), {"65eeeeee 1472 M"}},
                        {"H264", withLengths({unit("65", 1473)}), {"7c85eeee 1473", "7c45ee 3 M"}},
                        {"H264", withLengths({unit("65", 3000)}), {"7c85eeee 1474", "7c05eeee 1474", "7c45eeee 57 M"}},
                        {"H264", withLengths({unit("41", 5), ""}) + fromHex("00000009 41"), {"41eeeeee 5 M"}},
                        {"HEVC", withLengths({unit("4e01", 9), unit("2601", 1471)}), {"4e01eeee 9", "2601eeee 1471 M"}},
                        {"HEVC",
                         withLengths({unit("2601", 1472), unit("2701", 1500)}),
                         {"620193ee 1472", "620153ee 4", "630193ee 1474", "630153ee 30 M"}},
                        {"VP8", unit("01", 2401), {"1001eeee 1201", "00eeeeee 1201", "00ee 2 M"}},
                        {"VP8", "", {}},
                        {"VP9", unit("82", 1201), {"0882eeee 1201", "04ee 2 M"}},
                        {"VP9", unit("86", 9), {"4c86eeee 10 M"}},
                        {"VP9", unit("b2", 9), {"4cb2eeee 10 M"}},
                        {"MPEG2", unit(mpegPicture.c_str(), 1470), {"03ff3900 1474 M"}},
                        {"MPEG2", unit(mpegPicture.c_str(), 1471), {"03ff3100 1474", "03ff0900 5 M"}},
                        {"AV1", fromHex("1200 3201 10"), {"08021200 8 M"}},
                        {"AV1", fromHex("3201 30 327f 00"), {"00033201 5 M"}},
                        {"AAC", unit("", 8191), {"0010fff8 8195 M"}},
                        {"AAC", unit("", 8192), {}},
                        {"MP3", unit("ff", 9), {"00000000 13 M"}},
                        {"AC3", unit("", 9), {"0001eeee 11 M"}}};
  for (const Case &each : cases) {
    // Each packet shrinks to its first four payload bytes, its size and its marker. The summary's
    // length before the push doubles as the expected sequence number.
    Strings summary;
    for (const std::string &packet : packetise(each.codec, each.frame)) {
      EXPECT_EQ(viewOf(packet).getSequence(), summary.size());
      const std::string payload = payloadOf(packet);
      summary.push_back(toHex(payload.substr(0, 4)) + " " + std::to_string(payload.size()) +
                        (viewOf(packet).getMarker() ? " M" : ""));
    }
    EXPECT_EQ(summary, each.packets) << each.codec << " " << each.frame.size();
  }
}

std::string reassembleAv1(const Strings &packets) {
  std::string unit;
  bool continued = false;
  for (const std::string &packet : packets) {
    // 1486 is the 12-byte header plus 1474 bytes of payload.
    EXPECT_LE(packet.size(), 1486u);
    EXPECT_EQ(viewOf(packet).getMarker(), &packet == &packets.back());
    Util::ByteReader reader(std::string_view(packet).substr(12));
    const uint8_t header = reader.u8();
    // Bit 0x80 says that the first element continues the previous packet's last one, and 0x40 that
    // the last element goes on in the next packet. The exchange compares with the old state and
    // stores the new one in a single step, so the two must agree across each boundary.
    EXPECT_EQ((header & 0x80) != 0, std::exchange(continued, header & 0x40));
    while (!reader.empty()) {
      size_t size = reader.u8();
      // Lengths are LEB128, low seven bits first: b4 0b is 52 + 11 * 128 = 1460. Two bytes reach
      // 16383, more than a packet can hold.
      if (size & 0x80) size = (size & 0x7F) | reader.u8() << 7;
      EXPECT_GT(size, 0u);
      unit += reader.text(size).value();
    }
  }
  EXPECT_FALSE(continued);
  return unit;
}

TEST(Packetisers, Av1ComesBackTogether) {
  const Source source("AV1", "-c:v libaom-av1 -usage realtime -cpu-used 8 -b:v 400k");
  for (const Frame &frame : source.frames) {
    const Strings packets = packetise("AV1", frame.data);
    EXPECT_EQ(reassembleAv1(packets), frame.data);
    // Byte 12 is the first after the RTP header; its bit 0x08 marks the start of a coded video
    // sequence and is expected on key frames alone.
    EXPECT_EQ((packets[0][12] & 0x08) != 0, frame.key);
  }
  // Tiny units that arrive at every distance from the end of a packet.
  for (size_t size = 1455; size < 1475; ++size) {
    // With 1455 the first unit takes 1458 bytes, or 1461 with its length and the aggregation
    // header, leaving 13 of 1474. At 1468 nothing is left, and beyond that the unit itself must be
    // split. The small units of two and three bytes so meet every gap in between.
    const std::string frame = obu(4, size) + obu(15, 0) + obu(15, 1) + obu(15, 0) + obu(4, 4000);
    EXPECT_EQ(reassembleAv1(packetise("AV1", frame)), frame) << size;
  }
}

TEST(Packetisers, NeverWritePastTheBytesOfAView) {
  const std::string frame = withLengths({unit("65", 100)});
  for (const char *codec : {"H264", "HEVC", "VP8", "VP9", "MPEG2", "AV1", "opus"}) {
    for (size_t size = 0; size < 24; ++size) {
      // The view borrows only the first bytes of a longer buffer, and the '#' bytes behind it show
      // any write past its end. The buffer is rebuilt for each size because sending writes into
      // it. Sizes below 12 cannot even hold the header.
      std::string bytes = datagram(0, 0, std::string(200, '#'));
      RTP::Packet view(bytes.data(), size);
      const std::string before = bytes.substr(size);
      const std::string log = logOf([&] {
        view.sendData([&](const char *, size_t sent) { EXPECT_LE(sent, size); }, frame.data(), frame.size(), codec);
      });
      EXPECT_EQ(bytes.substr(size), before);
      // Either something was sent or the log says why not; both or neither would fail.
      EXPECT_EQ(view.sentPackets == 0, log.find("RTP data too big for packet") != log.npos) << codec << size;
    }
  }
}

TEST(Packetisers, AllocateNothing) {
  const std::string units = withLengths({unit("6501", 50), unit("6501", 9000)});
  const std::pair<const char *, std::string> frames[] = {{"H264", units},  {"HEVC", units},      {"VP8", units},
                                                         {"VP9", units},   {"MPEG2", units},     {"AV1", obu(6, 9000)},
                                                         {"AAC", "frame"}, {"MP3", "\xFF then"}, {"opus", "frame"}};
  // Made before the loop, so that wrapping the callback is not counted.
  const RTP::SendCallback discard = [](const char *, size_t) {};
  for (const auto &[codec, frame] : frames) {
    const size_t atStart = allocations;
    RTP::Packet packet(96, 1, 0, 1);
    // Constructing the packet has to allocate its buffer. That is measured apart, and the later
    // check that it did also proves that the counter works.
    const size_t withBuffer = allocations;
    packet.sendData(discard, frame.data(), frame.size(), codec);
    EXPECT_EQ(allocations, withBuffer) << codec;
    EXPECT_GT(withBuffer, atStart);
    EXPECT_GT(packet.sentPackets, 0u);
  }
}

TEST(MpegVideoHeader, NamesItsFields) {
  // 07ff holds the extension bit 0x04 and ten bits of temporal reference, all set: 1023. 3b is
  // 0011 1011, the three flags and picture type 3. da is 1 101 1 010, giving FBV, 5, FFV and 2.
  std::string bytes = fromHex("07ff3bda 00000000");
  EXPECT_EQ(RTP::MPEGVideoHeader(bytes.data()).toString(),
            "TR=1023 Ext SeqHead SliceBegin SliceEnd PicType=3 FBV BFC=5 FFV FFC=2");
}

} // namespace
