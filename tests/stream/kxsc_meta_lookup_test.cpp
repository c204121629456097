/*
 * Checks the time, key, part and page lookups of Meta against linear searches and hand-worked
 * tables. The first test feeds random timelines through expectSameAsWalking, which recomputes each
 * answer by stepping through the records, once before and once after a limiter is applied. The
 * others build small tracks with the fixture helpers. Trims and limiters change the Meta itself,
 * so the order of calls within a test matters.
 */
#include "kxsc_fixtures.h"

#include <random>

namespace KXSC {
namespace {

using namespace Testing;

size_t firstWhere(size_t first, size_t end, const std::function<bool(size_t)> &test) {
  while (first < end && !test(first)) ++first;
  return first;
}

/// The binary searches against plain walks, at every millisecond.
void expectSameAsWalking(const Meta &meta, uint64_t lastMs) {
  const Keys keys = meta.getKeys(0), stored = meta.getKeys(0, false);
  const Fragments fragments(meta.fragments(0));
  const Parts parts(meta.parts(0));
  for (uint64_t time = 0; time < lastMs + 9; ++time) {
    // A key of zero duration covers no time, so its own start has to count as a hit or a lookup at
    // that very time would pass it by.
    const size_t key = firstWhere(keys.getFirstValid(), keys.getEndValid(), [&](size_t k) {
      return keys.getTime(k) == time || time < keys.getTime(k) + keys.getDuration(k);
    });
    ASSERT_EQ(meta.getKeyIndexForTime(0, time), key) << time;
    ASSERT_EQ(keys.getIndexForTime(time), std::min(key, keys.getEndValid() - 1)) << time;

    size_t fragment = firstWhere(fragments.getFirstValid(), fragments.getEndValid(), [&](size_t f) {
      return time < keys.getTime(fragments.getFirstKey(f)) + fragments.getDuration(f);
    });
    // The newest fragment can have a duration that stops short of the last part, so times before
    // that part still belong to it.
    if (fragment == fragments.getEndValid() && time < meta.getLastms(0)) --fragment;
    ASSERT_EQ(meta.getFragmentIndexForTime(0, time), fragment) << time;

    size_t playFrom = stored.getFirstValid();
    for (size_t k = playFrom + 1; k < stored.getEndValid(); ++k) {
      const uint64_t start = stored.getTime(k);
      // A time less than one part ahead of a key already plays from that key. With a key at 2000
      // after a 40 ms part, 1961 + 40 exceeds 2000 and moves on, while 1960 stays with the key
      // before.
      if (start <= time || time + parts.getDuration(stored.getFirstPart(k) - 1) > start) playFrom = k;
    }
    ASSERT_EQ(meta.getKeyNumForTime(0, time), playFrom) << time;
  }
}

TEST(MetaLookup, AgreesWithWalkingOnUnevenTimelines) {
  std::mt19937 random(1);
  for (int round = 0; round < 40; ++round) {
    Meta meta;
    meta.setMinimumFragmentDuration(1 + random() % 12);
    addTypedTrack(meta, "video", "H264");
    uint64_t time = 5;
    for (int part = 0; part < 100; ++part) meta.update(time += random() % 4, 0, 0, 10, 0, random() % 4 == 0);
    for (int removed = round % 4; removed--;) meta.removeFirstKey(0);
    expectSameAsWalking(meta, time);
    const uint64_t start = random() % time;
    meta.applyLimiter(start, start + random() % time);
    expectSameAsWalking(meta, time);
  }
}

TEST(MetaLookup, MapsPartsAndTimesBothWays) {
  Meta meta;
  addVideo(meta, 5000);
  // A time between two parts gives the later one: 1961 follows part 49 at 1960, so 50. The last
  // part's own time, 5000, already gives the end number, 126.
  for (const auto &[time, part] : {std::pair(0, 0u), {1961, 50}, {2040, 51}, {2041, 52}, {4999, 125}, {5000, 126}}) {
    EXPECT_EQ(meta.getPartIndex(time, 0), part) << time;
  }
  EXPECT_EQ(std::tuple(meta.getPartTime(50, 0), meta.getPartTime(125, 0), meta.getPartTime(126, 0)),
            std::tuple(2000, 5000, 0));
  EXPECT_EQ(meta.getKeyNumForTime(meta.addTrack(), 0), kNoTrack);
}

TEST(MetaLookup, TheLimiterCutsDownToParts) {
  // Parts start every 40 ms from 2000. For 2010 to 6050 the first is part 1 at 2040 and the last
  // is part 101 at 6040, so 101 remain. For 4100 to 4200 only 4120 and 4160 remain, yet the
  // duration is the 100 ms between the limits. A range without parts still leaves one key.
  const struct {
    uint64_t start, end;
    size_t firstKey, keys, firstPart, parts;
    uint64_t firstTime, duration;
  } cases[] = {{2000, 6000, 0, 2, 0, 100, 2000, 4000}, {2010, 6050, 0, 3, 1, 101, 2040, 4040},
               {4100, 4200, 1, 1, 53, 2, 4120, 100},   {0, 2000, 0, 1, 0, 0, 2000, 0},
               {9000, 9900, 2, 1, 126, 0, 7040, 0},    {5000, 3000, 1, 1, 75, 0, 5000, 0}};
  Meta meta;
  meta.setLive(true);
  feedFrames(meta, addTypedTrack(meta, "video", "H264"), 2000, 7001);
  for (const auto &test : cases) {
    SCOPED_TRACE(test.start);
    meta.applyLimiter(test.start, test.end);
    const Keys keys = meta.getKeys(0);
    EXPECT_EQ(keys.getFirstValid(), test.firstKey);
    EXPECT_EQ(keys.getValidCount(), test.keys);
    EXPECT_EQ(keys.getFirstPart(test.firstKey), test.firstPart);
    EXPECT_EQ(keys.getTotalPartCount(), test.parts);
    EXPECT_EQ(keys.getTime(test.firstKey), test.firstTime);
    EXPECT_EQ(meta.getDuration(0), test.duration);
    EXPECT_TRUE(meta.getVod() && !meta.getLive());
  }
  meta.applyLimiter(0, UINT64_MAX);
  EXPECT_TRUE(meta.getLive());
  EXPECT_EQ(meta.getKeys(meta.addTrack()).getValidCount(), 0u);
}

TEST(MetaLookup, OnlyAViewOfAWritableTableWrites) {
  Meta meta;
  addVideo(meta, 0);
  Keys(meta.keys(0)).setSize(0, 7);
  meta.getKeys(0).setSize(0, 8);
  EXPECT_EQ(Keys(static_cast<const Util::RelAccX &>(meta.keys(0))).getSize(0), 7u);
}

TEST(MetaLookup, PagesThatAreNotLoadedArePassedOver) {
  Meta meta("pages");
  meta.addTrack();
  for (const uint32_t key : {5, 10, 20, 30, 40}) addDataPage(meta, "pages", 0, key, 10, key == 10 || key == 30);
  // Key 29 falls back to page 10 because page 20 is not loaded. Ahead of the first loaded page the
  // answer is page 5, loaded or not. The 99 shows that `next` stays untouched when no loaded page
  // follows.
  const struct {
    uint64_t key;
    size_t page, next;
  } cases[] = {{0, 5, 10}, {9, 5, 10}, {10, 10, 30}, {29, 10, 30}, {30, 30, 99}, {1000, 30, 99}};
  for (const auto &test : cases) {
    size_t page = 99, next = 99;
    meta.getPageNumbersForTime(0, test.key * 2000, page, next);
    EXPECT_EQ(std::tuple(meta.getPageNumberForKey(0, test.key), page, next),
              std::tuple(test.page, test.page, test.next));
  }
  for (const size_t page : {0, 5, 10, 20, 21, 40})
    EXPECT_EQ(meta.nextPageAvailable(0, page), page == 5 || page == 20) << page;
}

TEST(MetaLookup, ComparesTracksWhereTheyOverlap) {
  Meta meta("align");
  const size_t whole = addVideo(meta, 20000), trimmed = addVideo(meta, 16000), other = addVideo(meta, 20000, 3000);
  meta.removeFirstKey(trimmed);
  EXPECT_TRUE(meta.tracksAlign(whole, trimmed) && meta.keyTimingsMatch(whole, trimmed));
  EXPECT_FALSE(meta.tracksAlign(whole, other) || meta.keyTimingsMatch(whole, other));
  EXPECT_FALSE(meta.keyTimingsMatch(trimmed, addVideo(meta, 1000)));
}

TEST(MetaLookup, ConvertsToUnixTimeOnlyWithAReference) {
  Meta meta;
  meta.setBootMsOffset(-30);
  EXPECT_EQ(meta.packetTimeToUnixMs(100, 5000), 0u);
  meta.setLive(true);
  // 5000 - 30 + 100 = 5070. Once a UTC offset is set it is used instead: 9100 - 9000 = 100.
  EXPECT_EQ(meta.packetTimeToUnixMs(100, 5000), 5070u);
  EXPECT_EQ(meta.unixMsToPacketTime(5070, 5000), 100u);
  meta.setUTCOffset(9000);
  EXPECT_EQ(meta.unixMsToPacketTime(9100), 100u);
}

} // namespace
} // namespace KXSC
