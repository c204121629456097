/*
 * Inserts entries into a packetSorter and compares the order in which they come out, first sorted
 * by time and track, then in order of arrival. drained() works on a copy, so a test can look at
 * the order and go on with the same sorter.
 */
#include "stream/packet_sorter.h"

#include <gtest/gtest.h>

namespace {

using Util::packetSorter;

/// "track@time" of every entry, in order.
std::string drained(packetSorter sorter) {
  std::string text;
  while (const Util::sortedPageInfo *first = sorter.begin()) {
    text += std::to_string(first->track) + '@' + std::to_string(first->time) + ' ';
    // This takes away one entry, not all of the track's: after 1@50 is dropped, 1@100 still
    // follows.
    sorter.dropTrack(first->track);
  }
  return text;
}

TEST(PacketSorter, OrdersByTimeThenTrackAndKeepsTheFirstOfEquals) {
  packetSorter sorter;
  for (const Util::sortedPageInfo entry : {Util::sortedPageInfo{2, 100}, {1, 100}, {1, 50, 7}, {1, 50, 8}})
    sorter.insert(entry);
  sorter.moveFirstToEnd();
  EXPECT_EQ(drained(sorter), "1@50 1@100 2@100 ");
  EXPECT_EQ(sorter.begin()->offset, 7u);
  sorter.replaceFirst({1, 200});
  EXPECT_EQ(drained(sorter), "1@100 2@100 1@200 ");

  std::map<size_t, uint64_t> times{{9, 9}};
  sorter.getTrackList(times);
  // The old key 9 is gone, and track 1, queued at 100 and 200, reports the later time.
  EXPECT_EQ(times, (decltype(times){{1, 200}, {2, 100}}));
  EXPECT_TRUE(sorter.hasEntry(2) && !sorter.hasEntry(9));
}

TEST(PacketSorter, KeepsArrivalOrderInFifoMode) {
  packetSorter sorter;
  sorter.setSyncMode(false);
  for (const Util::sortedPageInfo entry :
       {Util::sortedPageInfo{1, 100}, {.track = 3, .time = 70, .ghost = true}, {1, 100}}) {
    sorter.insert(entry);
  }
  sorter.moveFirstToEnd();
  sorter.insert({2, 50});
  EXPECT_EQ(drained(sorter), "3@70 1@100 1@100 2@50 ");
  sorter.dropTrack(1);
  EXPECT_EQ(sorter.nonGhost(), 50u);
  sorter.insert({2, 50});
  // Turning sorting on reorders what is already queued and merges the two equal entries 2@50.
  sorter.setSyncMode(true);
  EXPECT_EQ(drained(sorter), "2@50 3@70 1@100 ");
}

} // namespace
