/*
 * Feeds RTP payloads written as hex to the depacketiser and compares the frames, init data and log
 * lines that come out. `Receiver` numbers the datagrams, records what the two overridden callbacks
 * deliver and returns the log of each `feed`; `play` runs a whole script over that. A video frame
 * may wait inside until a marker or a packet of a later time ends it, so several scripts close
 * with a packet whose own frame never shows.
 */
#include "fixtures.h"

#include "base/timing.h"
#include "rtp/nal_units.h"

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

/// A depacketiser with one tick to the millisecond.
struct Receiver : RTP::toKXSC {
  explicit Receiver(const std::string &codec, const std::string &init = "", double ticksPerMs = 1) {
    setProperties(7, codec, "any", init, ticksPerMs);
  }
  void outPacket(const KXSC::Packet &packet) override { frames.emplace_back(packet); }
  void outInit(uint64_t, const std::string &init) override { inits.push_back(init); }

  // The number goes up before each use, so consecutive calls make an unbroken stream.
  std::string feed(uint32_t timestamp, const std::string &payload, bool marker = false) {
    return logOf([&] { addRTP(viewOf(datagram(++sequence, timestamp, payload, marker))); });
  }

  /// Takes payloads as "TIME:HEX", with "!" for the marker, and "lost" for a gap. Gives the frames as "TIME:HEX",
  /// timed from the first, with " key" for a key frame.
  Strings play(const Strings &script) {
    for (const std::string &step : script) {
      const Strings fields = split(step, ':');
      if (step == "lost") {
        // Skips a number without feeding anything, which the next datagram shows as a gap.
        ++sequence;
      } else {
        // Base 0 reads both decimal and 0x timestamps. The split at `!` takes the marker off
        // before the hex is read.
        feed(std::stoul(fields[0], nullptr, 0), fromHex(split(fields[1], '!')[0]), step.ends_with('!'));
      }
    }
    Strings result;
    // Without frames the loop never touches `frames[0]`. The signed cast would show a time before
    // the first as a negative number.
    for (const Frame &frame : frames)
      result.push_back(std::to_string(static_cast<int64_t>(frame.time - frames[0].time)) + ":" + toHex(frame.data) +
                       (frame.key ? " key" : ""));
    return result;
  }

  // The first three datagrams get 65534, 65535 and 0, so scripts of that length also cross the
  // wrap.
  uint16_t sequence = 65533;
  std::vector<Frame> frames;
  Strings inits;
};

TEST(Depacketiser, ReadsEachPayloadFormat) {
  struct Case {
    const char *what, *codec;
    Strings script, frames;
  };
  // In the first row 0x100 lies 512 ticks after 0xffffff00 across the wrap, and the straggler
  // 0xffffff80 goes back to 128 without counting as another wrap. H264 and HEVC units come out
  // behind a four-byte length. A fragment's two leading bytes are folded into the unit's header:
  // 5c and 81 give 41, so 5c81c0 and 5c41bb become the three bytes 41c0bb. In VP8 the lowest bit
  // of the first frame byte decides on the key frame: a0 is one, a1 is not.
  const Case cases[] = {
      {"timestamps wrap, with a straggler",
       "PCM",
       {"0xffffff00:01", "0x100:02", "0xffffff80:03", "0x50000000:04", "0x90000000:05"},
       {"0:01", "512:02", "128:03", "1342177536:04", "2415919360:05"}},
      {"an earlier timestamp becomes the first", "PCM", {"100:01", "90:02", "100:03"}, {"0:01", "0:02", "10:03"}},
      {"delimiters and SEI go, units of one time are a frame",
       "H264",
       {"0:09f0", "0:0605", "0:18 0002 41c0 0002 41c1", "40:6588", "80:41c0"},
       {"0:0000000241c00000000241c1", "40:000000026588 key"}},
      {"a start fragment ends an unfinished unit and begins its own",
       "H264",
       {"0:5c81aa", "0:5c81c0", "0:5c41bb", "40:41c0"},
       {"0:0000000341c0bb"}},
      {"a loss inside a unit", "H264", {"0:5c81c0", "lost", "0:5c41bb", "40:41c1", "80:41c0"}, {"0:0000000241c1"}},
      {"an unfinished unit is passed on damaged",
       "HEVC",
       {"0:620181aa", "40:620193bb", "40:620153cc", "80:620181dd", "lost", "80:620141ee"},
       {"0:000000038201aa", "40:000000042601bbcc key", "80:000000038201dd"}},
      {"aggregation", "HEVC", {"0:6001 0003 0201aa 0003 0201bb"}, {"0:000000030201aa", "0:000000030201bb"}},
      {"several units", "AAC", {"0:0020 0008 0010 aa bbcc"}, {"0:aa", "1024:bbcc"}},
      {"fragments, after those of a unit that never ended",
       "AAC",
       {"0:0010 0018 ff", "9:0010 0018 aa", "9:0010 0018 bb", "9:0010 0018 cc"},
       {"0:aabbcc"}},
      {"header extensions",
       "MPEG2",
       {"0:00000000 aa", "0:04000000 00000000 bb", "0:04000000 40000000 0200 cc"},
       {"0:aa", "0:bb", "0:cc"}},
      {"own times, long descriptors and one-byte tails",
       "VP8",
       {"0:90f0 8001 02 03 a0", "0:00bb", "40:10a1", "40:11cc", "80:10a1"},
       {"0:a0bb key", "40:a1cc"}},
      {"a loss spoils an unfinished frame only",
       "VP8",
       {"0:10a1!", "lost", "40:00ff", "80:10a3", "lost", "80:00ff!", "120:10a5", "160:10a1"},
       {"0:a1", "120:a5"}},
      {"layers, references and scalability structure",
       "VP9",
       {"0:aa 8001 0000 18 014000b4 01 0401 82", "0:04bb", "40:fc 01 00 0302 86", "80:0c86"},
       {"0:82bb key", "40:86"}}};
  // AAC alone is given init data here, and its units then follow each other by 1024 ticks, as the
  // row with several units shows.
  for (const Case &each : cases)
    EXPECT_EQ(Receiver(each.codec, fromHex(each.codec == std::string("AAC") ? "1210" : "")).play(each.script),
              each.frames)
        << each.codec << ": " << each.what;
}

TEST(Depacketiser, DropsMalformedPayloadsWithALogLine) {
  // The AAC row `0020 0018 0008 aa` has 7 bytes: a two-byte length, two headers of two bytes each
  // and one byte of data. Its first unit claims 3 bytes from offset 6 and so ends at 9, which is 2
  // too far.
  const std::tuple<const char *, const char *, const char *> cases[] = {
      {"H264", "", "Empty packet"},
      {"H264", "00", "type null"},
      {"H264", "7c", "Empty packet"},
      {"H264", "18 0000", "Invalid unit size"},
      {"H264", "18 0003 41c0", "Invalid unit size"},
      {"H264", "19", "type 25 unsupported"},
      {"H264", "67", "invalid SPS"},
      {"H264", "68", "invalid PPS"},
      {"HEVC", "02", "Empty packet"},
      {"HEVC", "6201", "Empty packet"},
      {"HEVC", "6001 0001 02", "Invalid unit size"},
      {"HEVC", "6001 ffff 0201", "Invalid unit size"},
      {"HEVC", "6401 00", "PACI"},
      {"AAC", "0010", "<= 2 bytes"},
      {"AAC", "0010 00", "no whole AU header"},
      {"AAC", "ffff 0008 aa", "no whole AU header"},
      {"AAC", "0010 0008 aabb", "do not fit"},
      {"AAC", "0020 0018 0008 aa", "unit 1 continues 2b beyond packet size (7b)"},
      {"MP3", "00000000", "Empty packet"},
      {"MPEG2", "04000000 40000000 ff00", "Empty packet"},
      {"VP8", "10", "invalid size"},
      {"VP8", "9080 80", "header size exceeds"},
      {"VP8", "9080 01", "No payload data"},
      {"VP9", "0a 18 0140", "invalid size"},
      {"ULAW", "", "Empty packet"},
      {"AV1", "00", "Unimplemented RTP reader for codec `AV1`"}};
  for (const auto &[codec, payload, message] : cases) {
    Receiver receiver(codec);
    EXPECT_THAT(receiver.feed(0, fromHex(payload)), HasSubstr(message)) << codec << " " << payload;
    // A later time would push out a frame still held from time 0, so an empty list shows that
    // nothing of the first payload was kept.
    receiver.feed(40, fromHex(payload));
    EXPECT_TRUE(receiver.frames.empty()) << codec << " " << payload;
  }
}

TEST(Depacketiser, IgnoresRtcpCutHeadersAndTracksWithoutAClock) {
  // The second receiver has 0 ticks to the millisecond, so its timestamps cannot be turned into
  // times.
  Receiver receiver("PCM"), clockless("PCM", "", 0);
  // The second byte, c8 or 200, marks an RTCP sender report.
  receiver.addRTP(viewOf(fromHex("80c80006") + std::string(24, 1)));
  // The f in 8f announces 15 contributing sources, 60 bytes beyond the fixed header of 12, while
  // the datagram has 14 in all.
  receiver.addRTP(viewOf(fromHex("8f60 0001 00000000 11223344 aabb")));
  EXPECT_THAT(clockless.feed(0, "sound"), HasSubstr("no clock rate"));
  EXPECT_TRUE(receiver.frames.empty() && clockless.frames.empty());
}

TEST(Depacketiser, HoldsNoMoreThanALimit) {
  const std::tuple<const char *, const char *, const char *, const char *> cases[] = {
      {"H264", "5c81", "5c01", "5c41c0"},
      {"H264", "41c0", "41c0", "41c0"},
      {"HEVC", "620181", "620101", "620141"},
      {"VP8", "10", "00", "10a0"}};
  // Each row reaches the limit by fragments of one unit or frame, except the second, which piles
  // up whole units of one time.
  for (const auto &[codec, start, middle, end] : cases) {
    Receiver receiver(codec);
    const std::string filling(1 << 20, 'x');
    std::string log = receiver.feed(0, fromHex(start) + filling);
    // With the first payload this makes 18 MiB at a single timestamp.
    for (int i = 0; i < 17; ++i) log += receiver.feed(0, fromHex(middle) + filling);
    // Ends the frame, so that whatever was kept comes out and can be measured below.
    receiver.feed(40, fromHex(end));
    EXPECT_THAT(log, HasSubstr("makes a frame larger than")) << codec;
    for (const Frame &frame : receiver.frames) EXPECT_LE(frame.data.size(), RTP::toKXSC::kLargestFrame);
  }
}

TEST(Depacketiser, TimeSyncMovesTheTimelineUnlessItIsClose) {
  Receiver receiver("opus");
  receiver.feed(1000, "a");
  const uint64_t before = Util::bootMS();
  receiver.timeSync(900, -60000);
  const uint64_t after = Util::bootMS();
  receiver.feed(1000, "b");
  // The sync puts timestamp 900 at 60000 ms from now, and 1000 is 100 ticks, or 100 ms, later. It
  // reads the clock somewhere between `before` and `after`, hence the two bounds.
  EXPECT_GE(receiver.frames[1].time, before + 60100);
  EXPECT_LE(receiver.frames[1].time, after + 60100);

  // The clock moves while this runs, so it counts only when it moved little.
  const uint64_t now = Util::bootMS();
  // Asks for a timeline 25 ms earlier than the present one. Each millisecond that passes before
  // the sync reads the clock adds one, so up to 50 of them keep the difference within 25 either
  // way.
  receiver.timeSync(1000, now - receiver.frames[1].time + 25);
  const bool prompt = Util::bootMS() - now <= 50;
  receiver.feed(1000, "c");
  EXPECT_TRUE(!prompt || receiver.frames[2].time == receiver.frames[1].time);
  // One for each of the three packets, although nothing changed.
  EXPECT_EQ(receiver.inits, Strings(3, "OpusHead" + fromHex("01 02 7800 80bb0000 0000 00")));
}

// Goes past `addRTP`, so the time is given directly in milliseconds and no sequence number or
// timestamp takes part.
void handle(Receiver &receiver, uint64_t ms, const std::string &payload) {
  receiver.handleH264(ms, payload.data(), payload.size(), false);
}

TEST(Depacketiser, H264InitComesOnlyFromTheSetsThatAnIdrNames) {
  // `idr0` refers to the picture parameter set with id 0, `idr1` to id 1, which is the id of
  // `pps1`. The receiver starts without a set 0 and first gets it in `kPps` below.
  const std::string pps1 = fromHex("685be3cb"), idr0 = fromHex("658884"), idr1 = fromHex("658841");
  Receiver receiver("H264", RTP::makeAvcc(kSps, pps1));
  handle(receiver, 4000, idr0);
  handle(receiver, 4040, idr1);
  EXPECT_THAT(receiver.inits, ElementsAre());
  // One fragmented unit that hides the others behind start codes.
  const std::string startCode = fromHex("00000001");
  // The first byte of `kSps` is left out because the receiver rebuilds it from 7c and 87.
  handle(receiver, 4080, fromHex("7c87") + kSps.substr(1) + startCode);
  handle(receiver, 4080, fromHex("7c47") + kPps + startCode + idr0);
  // A later time ends the frame of 4080, which brings out its init and data.
  handle(receiver, 4120, fromHex("41c0"));
  // Holds `kPps` but not `pps1`, which is still known but not named by `idr0`.
  EXPECT_THAT(receiver.inits, ElementsAre(fromHex("0164000cffe1 001a") + kSps + fromHex("01 0004") + kPps));
  ASSERT_EQ(receiver.frames.size(), 3u);
  // Goes out without sets, as the one that it names was not known yet.
  EXPECT_EQ(receiver.frames[0].data, withLengths({idr0}));
  EXPECT_EQ(receiver.frames[1].data, withLengths({kSps, pps1, idr1}));
  EXPECT_EQ(receiver.frames[2].data, withLengths({kSps, kPps, idr0}));
}

TEST(Depacketiser, AKnownFrameRateGivesDecodeTimes) {
  Receiver receiver("H264", RTP::makeAvcc(kSps, kPps));
  // Five times give four frames, since the last still waits for a later one.
  for (const uint64_t ms : {1000, 100001, 100119, 100080, 100200}) handle(receiver, ms, fromHex("41c0"));
  std::vector<std::pair<uint64_t, int64_t>> times;
  for (const Frame &frame : receiver.frames) times.emplace_back(frame.time, frame.offset);
  // Time and offset add up to the moment of showing, rounded to steps of 40 ms: 100119 becomes
  // 100040 + 80 = 100120. The decode times keep rising by 40 although 100119 arrives ahead of
  // 100080.
  EXPECT_EQ(times, (decltype(times){{0, 1000}, {100000, 0}, {100040, 80}, {100080, 0}}));
}

TEST(Depacketiser, HevcInitIsAnnouncedOnChangeAndStaysSmall) {
  Receiver receiver("HEVC");
  const std::string sets = "0:6001 0003 4001aa 0003 4201bb 0003 4401cc";
  // The fragment begins a sequence parameter set that the loss cuts off. It must not replace the
  // complete one, or a second init would follow.
  receiver.play({sets, sets, "0:6201a1dd", "lost", sets});
  EXPECT_EQ(receiver.inits.size(), 1u);
  // Every one of these picture parameter sets differs, so without a bound they would pile up in
  // the init data.
  for (int i = 0; i < 200; ++i) receiver.feed(0, fromHex("4401") + std::to_string(i));
  const h265::initData last(receiver.inits.back());
  // The newest set has to survive when older ones make room.
  EXPECT_TRUE(last.haveRequired() && last.getPPS().contains(fromHex("4401") + "199"));
  EXPECT_LE(last.getPPS().size(), 64u);
  // Parameter sets go into the init data and do not make frames of their own.
  EXPECT_TRUE(receiver.frames.empty());
}

} // namespace
