/*
 * Feeds numbered RTP packets to a track's reorder buffer and compares the order in which they come
 * out, along with its counts of packets and losses. State carries over from one `feed` to the next
 * within a test, so the order of the calls matters.
 */
#include "fixtures.h"

#include "rtp/sdp_track.h"

#include <numeric>
#include <random>

using namespace Testing;
using testing::ElementsAre;

namespace {

using Numbers = std::vector<uint16_t>;

// Wraps at 65536: range(65534, 6) ends in 0, 1, 2, 3.
Numbers range(uint16_t first, size_t count) {
  Numbers numbers(count);
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

class Sorter : public testing::Test {
protected:
  /// What comes out when these arrive.
  Numbers feed(const Numbers &arrivals) {
    Numbers passed;
    // Refers to this call's `passed`, so packets that may come out later must go through `feed`
    // again, which sets the callback anew.
    sorter.setCallback(0, [&](uint64_t, const RTP::Packet &packet) { passed.push_back(packet.getSequence()); });
    logOf([&] {
      for (const uint16_t sequence : arrivals) sorter.addPacket(viewOf(datagram(sequence, 0, "x")));
    });
    return passed;
  }

  SDP::Track track;
  RTP::Sorter &sorter = track.reorderBuffer;
};

TEST_F(Sorter, StartsFromTheEarliestOfTheFirstFiveAcrossTheWrap) {
  EXPECT_THAT(feed({0, 65535, 1, 65534, 2}), ElementsAre());
  EXPECT_EQ(feed({3}), range(65534, 6));
  EXPECT_THAT(feed({5, 4, 3}), ElementsAre(4, 5));
  sorter.addPacket(datagram(6, 0, "").c_str(), 11);
  // These are 65534 to 5: the repeated 3 and the packet cut short of the 12-byte header do not
  // count.
  EXPECT_EQ(sorter.packTotal, 8u);
}

TEST_F(Sorter, GivesUpOnlyOnAbsentNumbers) {
  feed(range(290, 10));
  EXPECT_THAT(feed(range(301, 10)), ElementsAre());
  EXPECT_THAT(sorter.missedSeqs, ElementsAre(300));
  EXPECT_THAT(feed({330}), ElementsAre());
  // Numbers more than 30 behind the newest are given up: 345 - 30 = 315 is still awaited, while
  // 300 and 311 to 314 make five losses.
  EXPECT_EQ(feed({345}), range(301, 10));
  EXPECT_EQ(sorter.lostTotal, 5u);
  EXPECT_EQ(sorter.rtpSeq, 315);
}

TEST_F(Sorter, RestoresOrderOnABadNetwork) {
  constexpr size_t kCount = 70000, kCalm = 50;
  std::mt19937 random(12);
  std::multimap<size_t, uint16_t> byArrival;
  Numbers survivors;
  for (size_t i = 0; i < kCount; ++i) {
    // Delays stay below 25, within the 30 that the sorter waits, and the calm end brings enough
    // packets to settle the last gaps.
    const bool rough = i >= kCalm && i < kCount - kCalm;
    if (rough && random() % 20 == 0) continue;
    survivors.push_back(65000 + i);
    for (int copies = rough && random() % 10 == 0 ? 2 : 1; copies > 0; --copies)
      byArrival.emplace(i + (rough ? random() % 25 : 0), survivors.back());
  }
  Numbers arrivals;
  for (const auto &[time, sequence] : byArrival) arrivals.push_back(sequence);
  EXPECT_TRUE(feed(arrivals) == survivors);
  EXPECT_EQ(sorter.lostTotal, kCount - survivors.size());
  EXPECT_EQ(sorter.packTotal, kCount);
}

TEST_F(Sorter, ReceiverReportCountsLossesAndWraps) {
  track.localSsrc = 1;
  track.peerSsrc = 2;
  feed(range(65500, 10));
  feed(range(65520, 70));
  Strings reports;
  RTP::Packet::sendRTCP_RR(track, collectInto(reports));
  RTP::Packet::sendRTCP_RR(track, collectInto(reports));
  // Lost are 65510 to 65519, 0a in all. The second report has 00 for the fraction, as nothing was
  // lost between the two.
  EXPECT_THAT(reports, ElementsAre(fromHex("81c90007 00000001 00000002 1900000a 00010036 00000000 00000000 00000000"),
                                   fromHex("81c90007 00000001 00000002 0000000a 00010036 00000000 00000000 00000000")));
}

} // namespace
