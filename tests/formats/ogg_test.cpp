/*
 * Checks Ogg pages in both directions: files made by ffmpeg are taken apart into packets, queued
 * on a Page again and judged by oggz-validate, opusdec and ffmpeg. packetsIn feeds remux, which
 * sends a page whenever the queue has enough for one, while a callback for each codec supplies the
 * time or granule of the packet just queued. The later tests need no media: they compare page
 * layouts with hand-counted ones and feed a page byte by byte.
 */
#include "formats/ogg.h"

#include "codec/opus.h"
#include "codec/theora.h"
#include "fixtures.h"

using namespace Testing;
using OGG::Page;
using Socket::Connection;

namespace {

// The most one page can carry: 255 lacing values of up to 255 bytes each, 65025 in all. A packet
// of just this size still needs a closing value of 0, which goes on the next page.
constexpr size_t kFullPage = 255 * 255;

// Takes its own copy of the bytes because reading uses them up. Whatever is left after the last
// whole page fails the test.
std::vector<Page> pagesIn(std::string bytes) {
  std::vector<Page> pages;
  for (Page page; page.read(bytes); pages.push_back(page)) EXPECT_TRUE(page.verifyChecksum());
  EXPECT_EQ(bytes, "");
  return pages;
}

std::vector<std::string> packetsIn(const std::string &path) {
  std::vector<std::string> packets;
  const File file = openFile(path);
  for (Page page; page.read(file.get());) {
    EXPECT_TRUE(page.verifyChecksum());
    // On a continued page only the first segment belongs to the packet before it, so the flag is
    // cleared as soon as it has been used. The first page of a file must not be continued, as
    // there is no packet yet to join.
    bool joins = page.getHeaderType() & OGG::Continued;
    for (const std::string &segment : page.getAllSegments())
      (std::exchange(joins, false) ? packets.back() : packets.emplace_back()) += segment;
  }
  return packets;
}

/// Writes the packets as a stream that oggz-validate accepts. `stamp` completes each data packet once it is queued.
std::string remux(const std::string &path, Page &page, const std::vector<std::string> &packets, size_t headers,
                  const std::function<void(OGG::oggSegment &)> &stamp) {
  sendToFile(path, [&](Connection &out) {
    page.clear(OGG::BeginOfStream, 0, 7, 0);
    for (size_t i = 0; i < packets.size(); ++i) {
      const bool last = i + 1 == packets.size();
      page.pendingPackets.push_back({packets[i], i < headers || i % 10 == 0 || last});
      // The packet has to be in the queue first: the Vorbis callback lets the page work on it and
      // then reads the result through this reference.
      if (i >= headers) stamp(page.pendingPackets.back());
      // Set before the loop below, or the last page would leave without the mark. Flags already on
      // the page are kept.
      if (last) page.setHeaderType(page.getHeaderType() | OGG::EndOfStream);
      while (page.shouldSend()) page.sendTo(out);
    }
  });
  const Outcome validation = run({"oggz-validate", path});
  EXPECT_EQ(validation.status, 0) << validation.output << validation.errors;
  return path;
}

} // namespace

TEST(Ogg, OpusdecPlaysOurOpus) {
  const TempDir folder;
  const auto packets = packetsIn(makeClip(folder / "in.opus", 1, "-vn -c:a libopus -frame_duration 40"));
  Page page;
  page.codecKind = OGG::Opus;
  // Runs ahead of the audio: a packet is stamped with the time at which it ends, so 40 ms packets
  // get 40, 80, 120 and so on.
  int64_t end = 0;
  remux(folder / "out.opus", page, packets, 2,
        [&](auto &queued) { queued.timeMs = end += Opus::Opus_getDuration(queued.packet.data()); });
  const auto decode = [&](const char *name) { return outputOf({"opusdec", "--no-dither", folder / name, "-"}); };
  const std::string samples = decode("out.opus");
  // Only the beginning has to match, since the last granule of the original may trim padding that
  // our copy still plays.
  EXPECT_TRUE(samples.starts_with(decode("in.opus")));
  // Two bytes make a sample, and 48 samples a millisecond. With an end of 1040 ms and a pre-skip
  // of 312, 49920 - 312 = 49608 samples are due.
  EXPECT_EQ(samples.size() / 2, end * 48 - Opus::getPreSkip(packets[0].data()));
}

TEST(Ogg, VorbisGranulesAdvanceAsLibvorbisCountsThem) {
  const TempDir folder;
  // Clicks make the encoder switch between its block sizes.
  ffmpeg("-f lavfi -i aevalsrc=lt(mod(n\\,9000)\\,20):d=2 -ac 2 -c:a libvorbis -page_duration 100000",
         {folder / "in.ogg"});
  const auto packets = packetsIn(folder / "in.ogg");
  const vorbis::header identification(packets[0].data(), packets[0].size());
  ASSERT_TRUE(identification.validate());
  Page page;
  page.codecKind = OGG::Vorbis;
  page.samplesPerPage = 4000;
  page.blockSizeExp[0] = identification.getBlockSize0();
  page.blockSizeExp[1] = identification.getBlockSize1();
  // The third header packet holds the modes, and each mode picks one of the two block sizes set
  // above. Without them the samples of a packet can't be counted.
  page.vorbisModeList = vorbis::header(packets[2].data(), packets[2].size()).readModeDeque(2);
  ASSERT_EQ(page.vorbisModeList.size(), 2u);
  std::vector<uint64_t> granules;
  remux(folder / "out.ogg", page, packets, 3, [&](auto &queued) {
    page.vorbisStuff();
    granules.push_back(queued.granuleBase);
  });
  const auto decode = [&](const char *name) { return ffmpeg("-i", {folder / name, "-f", "s16le", "-"}); };
  EXPECT_TRUE(decode("out.ogg").starts_with(decode("in.ogg")));

  // The first packet yields no samples but counts here, and the last page's granule is trimmed to the sound's length.
  auto pages = pagesIn(readFile(folder / "in.ogg"));
  ASSERT_GT(pages.size(), 10u);
  // Pages 0 and 1 carry the headers. No packet spans pages here, so the running count of segments
  // is the number of packets finished: if page 2 has 30, the entry at 29 must match its granule.
  for (size_t i = 2, count = 0; i + 1 < pages.size(); ++i) {
    count += pages[i].getAllSegments().size();
    EXPECT_EQ(granules.at(count - 1) - granules[0], pages[i].getGranulePosition());
  }
}

TEST(Ogg, FfmpegPlaysOurTheoraOnTime) {
  const TempDir folder;
  const auto packets = packetsIn(makeClip(folder / "in.ogv", 1, "-an -c:v libtheora -g 8"));
  const theora::header identification(packets[0].data(), packets[0].size());
  EXPECT_EQ(std::tuple(identification.getPICW(), identification.getPICH(), identification.getFRN()),
            std::tuple(320, 180, 25));
  Page page;
  page.keyframeShift = identification.getKFGShift();
  // Frames count from 1, and a granule is the last keyframe plus the distance from it. A keyframe
  // at 1 gives 1 and 0, the frame after it 1 and 1; if frame 9 is the next keyframe, it gives 9
  // and 0.
  uint64_t frame = 0, keyframe = 0;
  remux(folder / "out.ogv", page, packets, 3, [&](auto &queued) {
    ++frame;
    if (theora::header(queued.packet.data(), queued.packet.size()).getFTYPE() == 0) keyframe = frame;
    queued.granuleBase = keyframe;
    queued.granuleOffset = frame - keyframe;
  });
  EXPECT_EQ(packetsOf(folder / "out.ogv"), packetsOf(folder / "in.ogv"));
}

// A layout shows, for each page, the number of lacing values, the packet sizes and the granule; a
// plus marks a continued page. 510 bytes take 255, 255 and 0, and the empty packet one more 0,
// hence 4. Of 70000 bytes, 65025 fill the first page and the other 4975 take 19 full values and
// one of 130.
TEST(Ogg, SplitsPacketsOverPages) {
  const int64_t kLate = 13 * 3600 * 1000; // beyond 31 bits of samples
  const std::string none = " -1", late = ' ' + std::to_string(kLate * 48);
  const std::pair<std::vector<size_t>, std::string> cases[] = {
      {{510, 0}, "[4: 510 0" + late + "]"},
      {{70000}, "[255: 65025" + none + "][+20: 4975" + late + "]"},
      {{kFullPage}, "[255: 65025" + none + "][+1: 0" + late + "]"},
      {{10, kFullPage}, "[255: 10 64770" + late + "][+2: 255" + late + "]"},
      {{kFullPage - 1, 5}, "[255: 65024" + late + "][1: 5" + late + "]"}};
  for (const auto &[sizes, expected] : cases) {
    Page writer;
    writer.codecKind = OGG::Opus;
    writer.clear(0, 0, 1, 0);
    for (const size_t size : sizes) writer.pendingPackets.push_back({randomBytes(size), 1, 0, 0, kLate});
    std::string layout;
    for (Page &page : pagesIn(sentBy([&](Connection &out) {
           while (writer.shouldSend()) writer.sendTo(out);
         }))) {
      layout += (page.getHeaderType() ? "[+" : "[") + std::to_string(page.getPageSegments()) + ':';
      for (const std::string &segment : page.getAllSegments()) layout += ' ' + std::to_string(segment.size());
      // Signed, so that the granule of a page on which no packet ends shows as -1.
      layout += ' ' + std::to_string(static_cast<int64_t>(page.getGranulePosition())) + ']';
    }
    EXPECT_EQ(layout, expected);
  }

  Page page;
  page.addSegment(std::string(300, 'x'));
  page.addSegment(std::string(253 * 255, 'x'));
  // The first segment takes 2 lacing values and this one 253 full ones, which makes 255. All bytes
  // are on the page and only the closing 0 is not, so no bytes are left over.
  EXPECT_EQ(page.overFlow(), 0u);
  page.addSegment("abc", 3);
  EXPECT_EQ(page.overFlow(), 3u);

  // A page goes out as raw bytes, yet the connection must come back in the mode it had before.
  sentBy([&](Connection &out) {
    out.setChunkedMode(true);
    page.pendingPackets.emplace_back();
    page.sendTo(out);
    EXPECT_TRUE(out.isChunkedMode());
  });
}

TEST(Ogg, WaitsForAWholePage) {
  const std::string whole = fromHex("4F676753 00 06 2A00000001000000 07000000 03000000 01000000 02 02 00 ABCD");
  const TempDir folder;
  const File writer = openFile(folder / "growing", "wb"), reader = openFile(folder / "growing");
  Page page;
  std::string buffer;
  for (const char byte : whole) {
    // Each proper prefix, from 0 to 30 bytes, must be refused without losing anything, or the
    // reads after the loop would not find the page whole.
    ASSERT_FALSE(page.read(buffer));
    ASSERT_FALSE(page.read(reader.get()));
    buffer += byte;
    fputc(byte, writer.get());
    fflush(writer.get());
  }
  EXPECT_TRUE(page.read(reader.get()));
  EXPECT_TRUE(page.read(buffer += "Ogg"));
  EXPECT_EQ(buffer, "Ogg");
  EXPECT_EQ(
      page.toPrettyString(),
      "Ogg page\n  Version: 0\n  Header type: BeginOfStream EndOfStream (6)\n  Granule position: 000000010000002a\n"
      "  Bitstream number: 7\n  Sequence number: 3\n  Checksum Correct: 0\n  Checksum: 1\n  2 segments:\n    2 0\n");
  // The buffer now starts with "OggO", which is no capture pattern, and the reader does not search
  // ahead for the next one.
  EXPECT_FALSE(page.read(buffer += whole));
}
