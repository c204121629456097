/*
 * Exercises how Meta shares a stream's track list and track pages between a writer and its
 * readers, and how tracks are claimed, listed and copied. A writer that outgrows a page replaces
 * it, and a reader keeps its old mapping until reloadReplacedPagesIfNeeded() moves it to the new
 * one. Several tests therefore check the reader both before and after that call. Extra threads
 * play the part of other processes, since claims and page names depend on Util::getPid(), which
 * differs between threads here.
 */
#include "base/threads.h"
#include "kxsc_fixtures.h"
#include "support/wait.h"

#include <thread>

namespace KXSC {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using namespace Testing;

// The name contains the caller's pid, so this has to run on the thread that added the track.
std::string trackPage(const std::string &stream, size_t idx) {
  return IPC::PageName::track(stream, Util::getPid(), idx);
}

TEST(MetaPages, HaveTheSizesOfTheirLayouts) {
  Meta meta("sizes");
  EXPECT_EQ(pageSize("/VekMetasizes"), 8432u);
  // Each product is a record width times the number of records in a ring, such as 8 bytes for each
  // of 1800 parts. The raw track below adds 90 frames of 1000 bytes.
  EXPECT_EQ(pageSize(trackPage("sizes", meta.addTrack())), 14 * 60 + 40 * 60 + 8 * 1800 + 36 * 10 + 1049611u);
  EXPECT_EQ(pageSize(trackPage("sizes", meta.addTrack(0, 0, 0, 0, true, 1000))), 90 * 1000 + 1050013u);

  // Ninety frames of this size would need almost 6 GB. In the next call the part count times 8
  // bytes wraps around 64 bits to just 8, so the size has to be checked before it is multiplied.
  // Neither attempt may leave a track behind.
  EXPECT_EQ(meta.addTrack(0, 0, 0, 0, true, 7680 * 4320 * 2), kNoTrack);
  EXPECT_EQ(meta.addTrack(1, 1, SIZE_MAX / 8 + 2, 1), kNoTrack);
  EXPECT_EQ(meta.trackCount(), 2u);

  // The last field of the last ring lies at the very end of what a track's page must hold.
  const size_t idx = meta.addTrack(70000, 70000, 70000, 70000);
  const IPC::sharedPage page(trackPage("sizes", idx));
  EXPECT_LE(meta.pages(idx).getPointer("lastkeytime", 69999) + 8, page.mapped + page.len);
}

TEST(MetaPages, AReaderFollowsAGrowingTrackList) {
  Meta writer("list");
  writer.setSource("film.mp4");
  writer.setMinimumFragmentDuration(UINT64_MAX);
  addVideo(writer, 1000);
  Meta reader("list", false);
  EXPECT_FALSE(reader.reloadReplacedPagesIfNeeded());

  for (size_t idx = 1; idx < 40; ++idx) ASSERT_EQ(addTypedTrack(writer, "audio", "AAC"), idx);
  EXPECT_EQ(pageSize("/VekMetalist"), 64 * 1897 + 846u);
  EXPECT_TRUE(reader.reloadReplacedPagesIfNeeded());
  EXPECT_EQ(reader.getValidTracks().size(), 40u);
  EXPECT_EQ(reader.getSource(), "film.mp4");
  EXPECT_EQ(reader.getMinimumFragmentDuration(), UINT64_MAX);
  EXPECT_EQ(reader.getCodec(0), "H264");
  EXPECT_EQ(reader.getLastms(0), 1000u);
  EXPECT_EQ(reader.getID(39), 40u);
}

TEST(MetaPages, AResizeKeepsRecordNumbersAndLeavesReadersTheirOldPage) {
  Meta writer("resize");
  const size_t idx = addVideo(writer, 70000);
  writer.setInit(idx, "init");
  // This drops parts 0 to 49, so that the 1775 parts left after the feed still fit the ring of
  // 1800. Their numbers run to 1824, past the ring's size, and the larger ring has to keep those
  // numbers although the records land in other slots.
  ASSERT_TRUE(writer.removeFirstKey(idx));
  feedFrames(writer, idx, 70040, 73000);
  Meta reader("resize", false);
  std::vector<size_t> invalidated;
  reader.setTrackInvalidateCallback([&](size_t track) { invalidated.push_back(track); });

  ASSERT_TRUE(writer.resizeTrack(idx, 1, 1, 4000, 300));
  EXPECT_EQ(reader.parts(idx).getRCount(), 1800u);
  EXPECT_TRUE(reader.reloadReplacedPagesIfNeeded());
  EXPECT_THAT(invalidated, ElementsAre(idx));
  EXPECT_EQ(reader.pages(idx).getRCount(), 300u);
  EXPECT_EQ(reader.getInit(idx), "init");
  const Parts parts(reader.parts(idx));
  EXPECT_EQ(std::pair(parts.getFirstValid(), parts.getEndValid()), std::pair(size_t{50}, size_t{1825}));
  EXPECT_EQ(parts.getSize(1824), 100u);
  EXPECT_EQ(reader.getKeys(idx).getTime(36), 72000u);

  // The rings already hold 4000 parts, so this succeeds without replacing the page and the reader
  // has nothing to reload.
  EXPECT_TRUE(writer.reserveTrack(idx, {.parts = 4000}));
  EXPECT_FALSE(writer.reserveTrack(idx, {.parts = UINT32_MAX}));
  EXPECT_FALSE(reader.reloadReplacedPagesIfNeeded());
  // `invalidated` is destroyed before `reader`, so the callback that refers to it has to go first.
  reader.setTrackInvalidateCallback({});
}

TEST(MetaPages, ReadersNeverSeeAMissingOrHalfBuiltTrack) {
  Meta writer("race");
  const size_t idx = addVideo(writer, 0);
  writer.setInit(idx, "init");
  std::atomic<bool> done = false;
  std::atomic<int> rounds = 0;
  // One thread keeps its reader and follows replacements, the other attaches anew each round. A
  // round checks that the track is listed, that its init data is there, that the part count does
  // not shrink and that the newest part and key are fully written.
  const auto read = [&](bool reattach) {
    Meta reader("race", false);
    for (size_t seen = 1; !done; ++rounds) {
      if (reattach) reader.reInit("race", false, false);
      reader.reloadReplacedPagesIfNeeded();
      ASSERT_TRUE(reader.getValidTracks(true).contains(idx));
      ASSERT_EQ(reader.getInit(idx), "init");
      const size_t end = Parts(reader.parts(idx)).getEndValid(), key = reader.getKeys(idx).getEndValid() - 1;
      ASSERT_GE(end, std::exchange(seen, end));
      ASSERT_EQ(Parts(reader.parts(idx)).getSize(end - 1), 100u);
      ASSERT_EQ(reader.getKeys(idx).getTime(key), key * 2000);
    }
  };
  std::jthread follower(read, false), newcomer(read, true);
  for (uint64_t time = 40; time < 1'200'000 && !testing::Test::HasFailure(); time += 40000) {
    const int before = rounds;
    feedFrames(writer, idx, time, time + 40000);
    writer.addDelayedTrack();
    writer.reserveTrack(idx, {.pages = time / 1000});
    // Waiting for a finished round makes the readers run between the writer's steps. A reader
    // whose assertion fails returns and stops counting, hence the second condition, without which
    // this would wait in vain.
    EXPECT_TRUE(waitUntil([&] { return rounds > before || testing::Test::HasFailure(); }));
  }
  // The threads join when they leave scope, and they loop until this is set.
  done = true;
}

TEST(MetaPages, TheTeardownReleasesEverythingThoughAReaderHoldsOn) {
  Meta writer("down");
  addDataPage(writer, "down", addVideo(writer, 100), 0, 1, true);
  writer.addDelayedTrack();
  std::string foreignPage;
  std::thread([&] {
    Meta guest("down", false);
    for (int i = 0; i < 3; ++i) foreignPage = trackPage("down", guest.addTrack());
  }).join();
  Meta reader("down", false);
  // A Meta that is not the master leaves the pages alone when it is cleared; the loop below finds
  // them still there.
  Meta("down", false).clear();
  const std::string pages[] = {"/VekMetadown", "/VekDatadown@0_0", trackPage("down", 0), trackPage("down", 1),
                               foreignPage};
  for (const std::string &page : pages) EXPECT_NE(pageSize(page), 0u) << page;

  writer.clear();
  for (const std::string &page : pages) EXPECT_EQ(pageSize(page), 0u) << page;
  EXPECT_FALSE(reader);
  EXPECT_THAT(reader.getValidTracks(), IsEmpty());
  // The reader still has the old track page mapped, so its last time stays readable after the name
  // is gone.
  EXPECT_EQ(reader.getLastms(0), 80u);
  EXPECT_THAT(logOf([&] { EXPECT_EQ(reader.addTrack(), kNoTrack); }), HasSubstr("stream is shutting down"));

  writer.reInit("down");
  addVideo(writer, 400);
  EXPECT_TRUE(reader.reloadReplacedPagesIfNeeded());
  EXPECT_EQ(reader.getLastms(0), 400u);
}

TEST(MetaPages, TheTeardownGivesTheTrackLockBack) {
  IPC::semaphore waiter;
  waiter.openLock(IPC::SemaphoreName::tracks("lock"));
  Meta("lock").clear();
  EXPECT_TRUE(waiter.tryWait());
}

TEST(MetaPages, ANewWriterReplacesAStreamThatWasLeftBehind) {
  Meta writer("left");
  addVideo(writer, 100);
  Meta reader("left", false);
  // Giving up the master role makes the writer leave its pages behind, as a process that died
  // would.
  writer.setMaster(false);
  EXPECT_THAT(logOf([&] { writer.reInit("left"); }), HasSubstr("Re-claiming page /VekMetaleft"));
  EXPECT_EQ(pageSize(trackPage("left", 0)), 0u);
  EXPECT_TRUE(reader.reloadReplacedPagesIfNeeded());
  EXPECT_TRUE(reader);
  EXPECT_EQ(reader.trackCount(), 0u);
}

TEST(MetaPages, WhatIsNotThereReadsAsEmpty) {
  Meta absent("absent", false, false), full;
  for (int i = 0; i < 4; ++i) addVideo(full, 100);
  // Index 4 is the first one past the four tracks of `full`. Reads there give empty values, and
  // writes must not spill into track 3.
  for (Meta *meta : {&absent, &full}) {
    meta->setType(kNoTrack, "audio");
    meta->setInit(kNoTrack, "");
    meta->update(0, 0, 4, 1, 0, true);
    EXPECT_EQ(meta->getType(kNoTrack) + meta->getInit(4) + meta->getLang(4), "");
    EXPECT_EQ(meta->trackValid(4) + meta->getDuration(4) + meta->getPartIndex(5, kNoTrack) + meta->biggestFragment(),
              0u);
    EXPECT_EQ(meta->getKeys(4).getValidCount() + meta->getKeyNumForTime(4, 0) + meta->getPageNumberForKey(4, 9), 0u);
  }
  EXPECT_EQ(absent.mainTrack(), kNoTrack);
  EXPECT_EQ(full.getType(3), "video");
}

TEST(MetaTracks, AreListedByMaskOwnerAndEncryption) {
  Meta meta("valid");
  addTypedTrack(meta, "meta", "JSON");
  addTypedTrack(meta, "audio", "AAC");
  EXPECT_EQ(meta.mainTrack(), 1u);
  addVideo(meta, 100);
  meta.addDelayedTrack();
  EXPECT_EQ(meta.mainTrack(), 2u);
  EXPECT_THAT(meta.getValidTracks(true), ElementsAre(2));

  meta.validateTrack(0, 2);
  trackValidMask = 1;
  // Track 0 was validated with 2, which a mask of 1 does not match. It is listed all the same
  // while this process claims it, and drops out once abandoned.
  EXPECT_THAT(meta.getValidTracks(), ElementsAre(0, 1, 2));
  meta.abandonTrack(0);
  EXPECT_THAT(meta.getValidTracks(), ElementsAre(1, 2));
  trackValidMask = 0xFF;
  EXPECT_THAT(meta.getMySourceTracks(Util::getPid()), ElementsAre(1, 2));
  meta.ignorePid(Util::getPid());
  EXPECT_THAT(meta.getValidTracks(), ElementsAre(0));
  meta.ignorePid(0);

  const size_t copy = meta.addCopy(2);
  meta.setEncryption(copy, "CTR128");
  // The encrypted copy takes the place of its source, track 2, in the list.
  EXPECT_THAT(meta.getValidTracks(), ElementsAre(0, 1, copy));
  EXPECT_EQ(meta.getLastms(copy), 80u);
  meta.removeEmptyTracks();
  EXPECT_THAT(meta.getValidTracks(), ElementsAre(copy));
  EXPECT_EQ(pageSize(trackPage("valid", 1)), 0u);
  EXPECT_EQ(meta.trackIDToIndex(2), 1u);
  EXPECT_EQ(meta.trackIDToIndex(2, Util::getPid() + 1), kNoTrack);
}

TEST(MetaTracks, AreResumedOnlyWhenAbandonedAndAlike) {
  Meta first("resume");
  TrackMetadata sound{.type = "audio", .codec = "MP3", .rate = 44100, .size = 16, .channels = 2};
  ASSERT_EQ(first.addOrResumeTrack(sound), 0u);
  ASSERT_EQ(first.addOrResumeTrack(sound), 1u);
  EXPECT_FALSE(first.claimTrack(1));
  first.abandonTrack(1);
  std::thread([sound]() mutable {
    Meta second("resume", false);
    // Only the owner can abandon a track, so this changes nothing and track 0 stays with `first`.
    // The altered rate then matches no abandoned track and opens track 2, while the original
    // description resumes track 1 and gives it the new ID.
    second.abandonTrack(0);
    ++sound.rate;
    EXPECT_EQ(second.addOrResumeDelayedTrack(sound), 2u);
    --sound.rate;
    sound.id = 9;
    EXPECT_EQ(second.addOrResumeTrack(sound), 1u);
  }).join();
  EXPECT_EQ(first.isClaimedBy(0), uint64_t(Util::getPid()));
  EXPECT_GT(first.isClaimedBy(1), first.isClaimedBy(0));
  EXPECT_EQ(first.getID(1), 9u);
  EXPECT_EQ(first.trackValid(2), 0);
}

TEST(MetaCopies, MergeAddsAndRemovesTracksById) {
  Meta source, target;
  addVideo(source, 100'000);
  addTypedTrack(source, "audio", "AAC");
  source.setSourceTrack(1, 0);
  source.setWidevine(1, "licence");
  target.setID(addTypedTrack(target, "meta", "JSON"), 77);
  // Track 0 goes because the source has no ID 77, and the source's tracks become 1 and 2. Links
  // are translated as well, so source track 0 turns into 1. The second merge must find the same
  // IDs and add nothing.
  target.merge(source);
  target.merge(source);
  EXPECT_THAT(target.getValidTracks(), ElementsAre(1, 2));
  EXPECT_EQ(target.getPartTime(2500, 1), 100'000u);
  EXPECT_EQ(target.getSourceTrack(2), 1u);
  EXPECT_EQ(target.getWidevine(2), "licence");

  Meta outline;
  outline.merge(source, false, false);
  EXPECT_EQ(outline.getCodec(0), "H264");
  EXPECT_EQ(outline.getLastms(0) + outline.parts(0).getPresent(), 0u);
}

TEST(MetaCopies, MergeKeepsTheTimelinesThatFollowARawTrack) {
  Meta source, target;
  source.addOrResumeTrack({.type = "video", .codec = "UYVY", .id = 9, .width = 2, .height = 2});
  addVideo(source, 4000);
  target.merge(source);
  EXPECT_TRUE(target.hasEmbeddedFrames(0));
  EXPECT_EQ(std::pair(target.getLastms(1), target.parts(1).getPresent()), std::pair(uint64_t{4000}, 101u));
}

TEST(MetaCopies, RemapPublishesAllTracksWhole) {
  Meta meta;
  meta.setLive(true);
  for (int i = 0; i < 5; ++i) addVideo(meta, i < 4 ? 0 : 100'000);
  meta.removeTrack(1);
  meta.remap("remapped");
  // Calling it again without a name leaves the published pages in place for the reader below.
  meta.remap();
  const Meta reader("remapped", false, false);
  EXPECT_TRUE(reader.getLive());
  EXPECT_THAT(reader.getValidTracks(), ElementsAre(0, 2, 3, 4));
  EXPECT_EQ(reader.getPartTime(2500, 4), 100'000u);
}

} // namespace
} // namespace KXSC
