/*
 * Tests the EBML reader and writers in both directions, with real files from ffmpeg and mkvmerge
 * as well as hand-written bytes. Files are walked as a flat run of elements, from which blocks are
 * rebuilt and compared with what ffprobe, ffmpeg and mkvinfo report. Writers send to a connection
 * backed by a file, and the bytes read back are held against the matching size functions. The last
 * tests give the reader broken laces and extreme nesting, which have to end in empty results.
 */
#include "base/byte_writer.h"
#include "fixtures.h"
#include "formats/ebml_socketglue.h"

#include <gmock/gmock.h>

using namespace EBML;
using namespace Testing;
using Socket::Connection;
using testing::HasSubstr;

namespace {

/// Every element of a file in turn, the way a demultiplexer meets them.
std::vector<Element> elementsOf(const std::string &file) {
  // The elements point into the file's bytes, so the string has to outlive them.
  std::vector<Element> elements;
  for (size_t pos = 0; pos < file.size();) {
    // The last argument asks for a container's header alone. The next step then lands on its first
    // child, so children follow their parent in one flat list, while elements holding data are
    // skipped whole.
    const uint64_t needed = Element::needBytes(&file[pos], file.size() - pos, true);
    if (needed > file.size() - pos) throw std::runtime_error("the file is cut short");
    elements.emplace_back(&file[pos], true);
    pos += needed;
  }
  return elements;
}

std::vector<Block> blocksOf(const std::string &file) {
  std::vector<Block> blocks;
  // A Block is built from the start of the whole element, so the header length is taken off the
  // payload pointer again.
  for (const Element &element : elementsOf(file))
    if (element.getType() == Type::Block) blocks.emplace_back(element.getPayload() - element.getHeaderLen());
  return blocks;
}

std::string wrapped(uint32_t id, const std::string &payload) {
  return sentBy([&](Connection &out) { sendElemStr(out, id, payload); });
}

} // namespace

TEST(Ebml, ReadsTheLacedAudioOfMkvmerge) {
  const TempDir folder;
  // Fixed lacing stores no sizes and needs frames of equal length, which is why it is paired with
  // the constant-rate AC-3 track.
  for (const auto &[codec, option, lacing] : {std::tuple("aac", "lacing_xiph", Block::XiphLacing),
                                              {"aac", "lacing_ebml", Block::EbmlLacing},
                                              {"ac3", "no_variable_data", Block::FixedLacing}}) {
    ffmpeg("-f lavfi -i anoisesrc=d=1:seed=1 -b:a 128k -c:a", {codec, folder / "in.mka"});
    outputOf({"mkvmerge", "--engage", option, "-o", folder / "laced.mka", folder / "in.mka"});
    const std::string file = readFile(folder / "laced.mka");
    std::string frames;
    std::vector<std::string> sizes;
    for (const Block &block : blocksOf(file)) {
      for (int i = 0; i < block.getFrameCount(); ++i) {
        frames.append(block.getFrameData(i), block.getFrameSize(i));
        sizes.push_back(std::to_string(block.getFrameSize(i)));
      }
    }
    EXPECT_EQ(blocksOf(file).at(0).getLacing(), lacing);
    EXPECT_EQ(sizes, split(ffprobe("-of default=nw=1:nk=1 -show_entries packet=size", {folder / "laced.mka"})));
    // A plain comparison keeps a mismatch from printing the binary audio.
    EXPECT_TRUE(frames == ffmpeg("-i", {folder / "laced.mka", "-map", "0", "-c", "copy", "-f", "data", "-"}));
  }
}

TEST(Ebml, RemuxesLiveWebmForFfmpegAndMkvinfo) {
  const TempDir folder;
  const std::string original = makeClip(folder / "in.webm", 1, "-an -c:v libvpx -g 10 -cluster_time_limit 300 -live 1");
  const std::string file = readFile(original);
  const std::string copy = sendToFile(folder / "out.webm", [&](Connection &out) {
    sendElemEBML(out, "webm");
    // Blocks carry times relative to their cluster, so the latest Timecode has to be remembered
    // until they arrive.
    uint64_t clusterTime = 0;
    for (const Element &element : elementsOf(file)) {
      const char *start = element.getPayload() - element.getHeaderLen();
      if (element.getID() == Id::Segment) {
        // The 12 bytes are a 4-byte ID and an 8-byte size field.
        EXPECT_EQ(element.toPrettyString(), "Element [Segment] (12b, infinite payload)\n");
        sendElemHead(out, Id::Segment, kUnknownSize);
        // A 200-byte name no longer fits a one-byte size, which ends at 126. The last number is in
        // milliseconds and falls at 22:13:20 UTC, the time looked for below.
        sendElemInfo(out, std::string(200, 'n'), 1000, 1700000000000);
      } else if (element.getID() == Id::Tracks) {
        // Read from its start without the header-only flag, the element reaches its descendants,
        // and CodecID is found although it lies two levels down. The header-only element finds
        // nothing.
        EXPECT_EQ(Element(start).findChild(Id::CodecID).getValString(), "V_VP8");
        EXPECT_FALSE(element.findChild(Id::CodecID));
        sendElemStr(out, Id::Tracks, element.getValStringUntrimmed());
        // All frames go into this one cluster, opened after the tracks and before any block. The
        // clusters of the source are not copied.
        sendElemHead(out, Id::Cluster, kUnknownSize);
        sendElemUInt(out, Id::Timecode, 500);
      } else if (element.getID() == Id::Timecode) {
        clusterTime = element.getValUInt();
      } else if (const Block block(start); element.getType() == Type::Block) {
        // The writer gets the absolute time and the cluster's 500, and stores the difference: a
        // frame at 960 becomes 460, one at 0 becomes -500.
        sendSimpleBlock(out, block.getFrameData(0), block.getFrameSize(0), block.getTrackNum(),
                        clusterTime + block.getTimecode(), block.isKeyframe(), 500);
      }
    }
  });
  EXPECT_EQ(packetsOf(copy).size(), 25u);
  EXPECT_EQ(packetsOf(copy), packetsOf(original));
  // The fixed time zone and locale keep the text of mkvinfo the same on every machine.
  const std::string info = outputOf({"mkvinfo", "--all", copy}, {.environment = {"TZ=UTC", "LC_ALL=C"}});
  EXPECT_THAT(info, HasSubstr("Duration: 00:00:01.000"));
  EXPECT_THAT(info, HasSubstr("22:13:20"));
  EXPECT_THAT(info, HasSubstr("Writing application: " + std::string(200, 'n')));
  EXPECT_THAT(info, HasSubstr("timestamp 00:00:00.960"));
}

TEST(Ebml, WritersAgreeWithTheirSizes) {
// Gives two tuple fields from one argument list: the bytes that the send function writes and the
// length that its size function promises.
#define WRITER(name, ...) sentBy([](Connection &out) { send##name(out, __VA_ARGS__); }), size##name(__VA_ARGS__)
  // A size field of all ones means unknown, so 127 takes two bytes, 407F, and the largest 8-byte
  // size ends in FE. Integers take the fewest bytes that keep their sign: 128 needs 0080, since 80
  // alone is -128. A double shrinks to four bytes only when nothing is lost, as with 8000 but not
  // 0.1.
  const std::tuple<std::string, size_t, const char *> cases[] = {
      {WRITER(ElemHead, Id::Cluster, 126), "1F43B675 FE"},
      {WRITER(ElemHead, Id::Chapters, 127), "1043A770 407F"},
      {WRITER(ElemHead, Id::Void, 0xFFFFFFFFFFFFFE), "EC 01FFFFFFFFFFFFFE"},
      {WRITER(ElemHead, Id::Void, 0xFFFFFFFFFFFFFF), "EC FF"},
      {WRITER(ElemUInt, Id::TrackNumber, 0), "D7 81 00"},
      {WRITER(ElemUInt, Id::TrackNumber, 256), "D7 82 0100"},
      {WRITER(ElemInt, Id::DiscardPadding, -128), "75A2 81 80"},
      {WRITER(ElemInt, Id::DiscardPadding, 128), "75A2 82 0080"},
      {WRITER(ElemInt, Id::DiscardPadding, INT64_MIN), "75A2 88 8000000000000000"},
      {WRITER(ElemDbl, Id::Duration, 8000.0), "4489 84 45FA0000"},
      {WRITER(ElemDbl, Id::Duration, 0.1), "4489 88 3FB999999999999A"},
      {WRITER(ElemEBML, "matroska"),
       "1A45DFA3 A3 42868101 42F78101 42F28104 42F38108 4282886D6174726F736B61 42878104 42858101"},
      {WRITER(ElemInfo, "a", 0, 0), "1549A966 8F 2AD7B1830F4240 4D808161 57418161"},
      {WRITER(ElemSeek, Id::Info, 4096), "4DBB 8C 53AB841549A966 53AC821000"},
      {WRITER(ElemCuePoint, 1, 2, 3, 4), "BB 8E B38101 B789 F78102 F18103 F08104"},
      {sentBy([](Connection &out) { sendSimpleBlock(out, "x", 1, 1, 1500, true, 1000); }), sizeSimpleBlock(1, 1),
       "A3 85 81 01F4 80 78"}};
#undef WRITER
  for (const auto &[bytes, size, hex] : cases) {
    EXPECT_EQ(toHex(bytes), toHex(fromHex(hex)));
    EXPECT_EQ(size, bytes.size()) << hex;
  }

  // In HTTP chunked coding a chunk of length zero ends the body, so an empty title or frame must
  // leave the connection in chunked mode.
  sentBy([](Connection &out) {
    out.setChunkedMode(true);
    sendElemStr(out, Id::Title, "");
    sendSimpleBlock(out, "", 0, 1, 0, false, 0);
    EXPECT_TRUE(out.isChunkedMode());
  });
}

TEST(Ebml, AsksForBytesStepByStep) {
  const std::string header = fromHex("1A45DFA3 401F");
  // Indexed by the bytes given. From 1A the ID is known to take 4 bytes, so 5 are needed to see
  // the size field; its 40 announces a second byte, making 6; the size 1F adds 31 and gives 37.
  const uint64_t needed[] = {2, 2, 5, 5, 5, 6, 37};
  for (size_t given = 0; given <= header.size(); ++given)
    EXPECT_EQ(Element::needBytes(header.data(), given), needed[given]);
  EXPECT_EQ(Element::needBytes(header.data(), 6, true), 6u);
  // 7FFF is an unknown size, so the 3 header bytes are all that is asked for. The bare integer
  // reader below gives the same bits as 16383.
  EXPECT_EQ(Element::needBytes("\xA3\x7F\xFF", 3), 3u);
  EXPECT_EQ(UniInt::readInt("\x7F\xFF"), 16383u);
  // Signed values are stored with a bias, 63 for one byte, so a stored 0 reads as -63.
  EXPECT_EQ(UniInt::readSInt("\x80"), -63);
}

TEST(Ebml, PrintsEveryType) {
  // The flags 8F set keyframe, invisible, EBML lacing and discardable at once. The lace byte 01
  // means two frames, 81 gives the first one byte, and the second gets the two left over. The
  // closing Void claims 5 bytes but has 1, and so is not printed.
  const std::string tree = wrapped(Id::Segment, fromHex("D781 05  75A282 FF38  B584 3FC00000  8683 410000  446180"
                                                        "53AB84 1F43B675  EC82 ABCD  5555 81 00  1F43B675 FF"
                                                        "A389 81 FFFE 8F 01 81 AA BBCC  ECA1" +
                                                        std::string(66, '1') + "EC85 00"));
  EXPECT_EQ(Element(tree.data()).toPrettyString(1, 10), R"( Element [Segment] (96b, 91b payload)
   Element (1/3) [TrackNumber] = 5
   Element (2/5) [DiscardPadding] = -200
   Element (4/6) [SamplingFrequency] = 1.5
   Element (3/5) [CodecID] = A
   Element (0/3) [DateUTC] = 2001-01-01T00:00:00.000Z
   Element (4/7) [SeekID] = Cluster
   Element (2/4) [Void] = abcd
   Element [UNKNOWN: 0x00001555] (4b, 1b payload)
     {Payload type not implemented}
   Element [Cluster] (5b, infinite payload)
   SimpleBlock with 2 frame(s) for track 1 @ -2 [KeyOnly] [Invisible] [Discardable] [Lacing: EMBL]
       Frame 1 (1b):
         aa
       Frame 2 (2b):
         bbcc
       Raw data:
         0181aabbcc
   Element (33/35) [Void] =
     1111111111111111111111111111111111111111111111111111111111111111
     11
)");
  // At detail 3 the frames and the hex dump give way to a byte count.
  EXPECT_TRUE(Element(tree.data())
                  .toPrettyString(0, 3)
                  .ends_with("[Lacing: EMBL]\n  Element (35) [Void] = 33 bytes of binary data\n"));
}

TEST(Ebml, MalformedLacesAndNestingGiveNothing) {
  // The laces fail in different ways: a missing count, a first frame of 5 bytes where 2 remain, a
  // Xiph size that never ends. In 81 80 the first size is 1 and the second adds -63, giving -62.
  // One bad size voids every frame of the block.
  for (const char *payload : {"", "01 00", "81 0000", "81 0000 02", "81 0000 02 01 05 AABB", "81 0000 02 01 FFFF",
                              "81 0000 06 01 85 AABB", "81 0000 06 02 81 80 AABB", "81 0000 06 01 01 00"}) {
    const std::string bytes = wrapped(Id::SimpleBlock, fromHex(payload));
    for (const uint8_t frame : {0, 1, 2}) {
      EXPECT_EQ(Block(bytes.data()).getFrameSize(frame), 0u) << payload;
      EXPECT_EQ(Block(bytes.data()).getFrameData(frame), nullptr) << payload;
    }
  }

  // The count byte holds one less than the number of frames, so FF means 256, which an 8-bit count
  // could not return. The 512 bytes split into 2 each, and the last frame starts 2 before the end.
  const std::string full = wrapped(Id::SimpleBlock, fromHex("81 0000 04 FF") + std::string(512, 'x'));
  EXPECT_EQ(Block(full.data()).getFrameCount(), 256);
  EXPECT_EQ(Block(full.data()).getFrameData(255), &full[full.size() - 2]);

  std::string nested;
  // Each level is 5 bytes, an ID and a 4-byte size covering the levels inside it: the outermost
  // holds 49999 * 5 = 249995, the innermost 0.
  for (uint32_t left = 50000; left--;) Util::appendBigEndian(nested += '\xA0', 0x10000000 | left * 5, 4);
  EXPECT_FALSE(Element(nested.data()).findChild(Id::Block));
  // Printing gives one line a level and stops at the depth limit, not at 50000.
  EXPECT_EQ(split(Element(nested.data()).toPrettyString()).size(), kMaxDepth + 1);
}
