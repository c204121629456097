/*
 * Feeds packets into Meta and checks the parts, keys, fragments and data rates derived from them,
 * then the two estimators for frame rate and jitter. Each update() adds a part, extends or opens a
 * key, and closes a fragment when a new one starts. removeFirstKey() undoes this from the old end,
 * but record numbers keep counting up. The helper column() reads one field of the records still
 * present, so the expected lists show just what is left.
 */
#include "kxsc_fixtures.h"

namespace KXSC {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using namespace Testing;

template <typename Name>
std::vector<uint64_t> column(const Table<Name> &table, Name name) {
  std::vector<uint64_t> values;
  for (uint64_t record = table.getDeleted(); record < table.getEndPos(); ++record)
    values.push_back(table.get(name, record));
  return values;
}

TEST(MetaUpdate, BuildsPartsKeysAndFragments) {
  Meta meta;
  const size_t idx = addTypedTrack(meta, "video", "H264");
  meta.update(500, 0, idx, 100, 0, false);
  EXPECT_FALSE(meta.getVod());
  meta.update(1500, -40, idx, 100, 7, true);
  meta.update(1500, 0, idx, 50, 0, false);
  EXPECT_THAT(logOf([&] { meta.update(1499, 0, idx, 1, 0, true); }), HasSubstr("wrong order (1499 < 1500)"));
  Packet packet;
  packet.genericFill(2400, 80, idx, "abc", 3, 9, true);
  meta.update(packet);
  meta.update(9000, 0, idx, 10, 0, false, 1000);

  // A part's duration is known only when the next one arrives, so the last part repeats the 6600
  // before it. The refused packet at 1499 leaves no trace.
  EXPECT_THAT(column(meta.parts(idx), PartField::Duration), ElementsAre(1000, 0, 900, 6600, 6600));
  EXPECT_THAT(column(meta.parts(idx), PartField::Offset), ElementsAre(0, uint64_t(-40), 0, 80, 0));
  EXPECT_THAT(column(meta.keys(idx), KeyField::FirstPart), ElementsAre(0, 1, 3));
  EXPECT_THAT(column(meta.keys(idx), KeyField::Duration), ElementsAre(1000, 900, 6600));
  // Key sizes count stored packets: 100 bytes plus 35 of framing make 135. An offset, a byte
  // position and the key flag add 51 more, which gives 186.
  EXPECT_THAT(column(meta.keys(idx), KeyField::Size), ElementsAre(135, 186 + 85, 89 + 1000));
  EXPECT_THAT(column(meta.keys(idx), KeyField::Bpos), ElementsAre(0, 7, 9));
  EXPECT_THAT(column(meta.fragments(idx), FragmentField::Keys), ElementsAre(2, 1));
  // The key at 1500 comes only 1000 ms in and joins the first fragment; the one at 2400, after
  // 1900 ms, opens the second. Fragment sizes count payload alone, so 250 bytes in 1900 ms give
  // 131 bytes per second.
  EXPECT_THAT(column(meta.fragments(idx), FragmentField::Duration), ElementsAre(1900, 0));
  EXPECT_THAT(column(meta.fragments(idx), FragmentField::Size), ElementsAre(250, 13));
  EXPECT_EQ(std::tuple(meta.getFirstms(idx), meta.getLastms(idx), meta.getBps(idx)), std::tuple(500, 9000, 131));
  EXPECT_TRUE(meta.getVod());
}

TEST(MetaUpdate, OpensAudioKeysByTime) {
  Meta meta;
  const size_t idx = addTypedTrack(meta, "audio", "AAC");
  // No packet is flagged as a key here; a new key opens once 2047 ms have passed since the last
  // one.
  for (const uint64_t time : {0, 2046, 2047, 4093, 4094}) meta.update(time, 0, idx, 1, 0, false);
  EXPECT_THAT(column(meta.keys(idx), KeyField::Time), ElementsAre(0, 2047, 4094));
}

TEST(MetaUpdate, GrowsRingsFromNothing) {
  Meta meta("grow");
  const size_t idx = meta.addTrack(0, 0, 0, 0);
  meta.setType(idx, "video");
  feedFrames(meta, idx, 0, 300'000);
  EXPECT_EQ(std::tuple(meta.fragments(idx).getRCount(), meta.keys(idx).getRCount(), meta.parts(idx).getRCount(),
                       meta.pages(idx).getRCount()),
            std::tuple(240, 240, 14400, 10));
  EXPECT_THAT(column(meta.keys(idx), KeyField::Parts), testing::AllOf(testing::SizeIs(150), testing::Each(50)));
  EXPECT_EQ(std::tuple(meta.getBps(idx), meta.getEfpks(idx), meta.biggestFragment()), std::tuple(2500, 25000, 2000));
}

TEST(MetaUpdate, TrimsKeysWithTheirFragmentsPagesAndDataRate) {
  Meta meta("trim");
  const size_t idx = addTypedTrack(meta, "video", "H264");
  EXPECT_FALSE(meta.removeFirstKey(idx));
  meta.update(0, 0, idx, 95100, 0, true);
  feedFrames(meta, idx, 40, 8000);
  addDataPage(meta, "trim", idx, 0, 2, true);
  addDataPage(meta, "trim", idx, 2, 2, false);
  // The first fragment holds 95100 + 49 * 100 = 100000 bytes in 2 s, so 50000 per second. The
  // average over three closed fragments is (50000 + 2500 + 2500) / 3 = 18333. Trimming lowers the
  // average but not the maximum.
  EXPECT_EQ(std::pair(meta.getBps(idx), meta.getMaxBps(idx)), std::pair(uint64_t{18333}, uint64_t{50000}));

  ASSERT_TRUE(meta.removeFirstKey(idx));
  EXPECT_THAT(column(meta.pages(idx), PageField::FirstKey), ElementsAre(0, 2));
  feedFrames(meta, idx, 8000, 8001);
  EXPECT_EQ(std::pair(meta.getBps(idx), meta.getMaxBps(idx)), std::pair(uint64_t{2500}, uint64_t{50000}));

  for (int i = 0; i < 2; ++i) ASSERT_TRUE(meta.removeFirstKey(idx));
  EXPECT_EQ(pageSize("/VekDatatrim@0_0"), 0u);
  // Page 0 went with its last key, 1. The page that began at key 2 now begins at 3 and counts only
  // that key's 50 parts.
  EXPECT_THAT(column(meta.pages(idx), PageField::FirstKey), ElementsAre(3));
  EXPECT_THAT(column(meta.pages(idx), PageField::Parts), ElementsAre(50));
  EXPECT_EQ(std::tuple(meta.getFirstms(idx), meta.getMissedFragments(idx), meta.parts(idx).getDeleted()),
            std::tuple(6000, 3, 150));

  while (meta.removeFirstKey(idx)) {
  }
  // With no key left, even a part that is not a key frame has to open one, and numbering goes on
  // at part 201 and key 5.
  feedFrames(meta, idx, 8040, 8041);
  EXPECT_THAT(column(meta.keys(idx), KeyField::FirstPart), ElementsAre(201));
  EXPECT_THAT(column(meta.fragments(idx), FragmentField::FirstKey), ElementsAre(5));
}

TEST(MetaUpdate, KeepsTheNewestRawFrames) {
  Meta meta("raw");
  const size_t idx = meta.addOrResumeTrack({.type = "video", .codec = "UYVY", .width = 2, .height = 1});
  const char *data = nullptr;
  size_t length = 0;
  EXPECT_FALSE(meta.getEmbeddedData(idx, SIZE_MAX, data, length));
  for (int frame = 0; frame < 100; ++frame)
    meta.storeFrame(idx, frame * 40, std::to_string(10000 + frame * 10).data(), 5);
  meta.removeEmptyTracks();
  ASSERT_TRUE(meta.resizeTrack(idx, 0, 0, 0, 0, "wider", 6));

  ASSERT_TRUE(meta.getEmbeddedData(idx, SIZE_MAX, data, length));
  // A 2 by 1 UYVY frame has 4 bytes, so "10990" was cut to "1099"; widening the frames to 6 bytes
  // fills the rest with zeros.
  EXPECT_EQ(std::string(data, length), std::string("1099\0\0", 6));
  uint64_t time = 0;
  EXPECT_FALSE(meta.getEmbeddedTime(idx, 32, time));
  EXPECT_TRUE(meta.getEmbeddedTime(idx, 33, time));
  EXPECT_EQ(std::tuple(time, meta.getFirstms(idx), meta.getKeyNumForTime(idx, 1339)), std::tuple(1320, 400, 33));

  meta.applyLimiter(1010, 2000);
  const Keys keys = meta.getKeys(idx);
  // Frame 25 starts at 1000 and still shows at 1010, so the limited range begins there rather than
  // at the next frame, and ends with frame 49 at 1960.
  EXPECT_EQ(std::tuple(keys.getFirstValid(), keys.getTotalPartCount(), keys.getSize(30), keys.getIndexForTime(1201)),
            std::tuple(25, 25, 6, 31));
}

TEST(Estimators, TheFrameRateIsPublishedOnceItsWindowIsFull) {
  for (const auto &[fpks, frames] : {std::pair<uint64_t, uint64_t>(25000, 125), {29970, 168}, {120000, 288}}) {
    frameRateCalculator calculator;
    uint64_t count = 0;
    while (!calculator.addTime(count++ * 1'000'000 / fpks)) ASSERT_LT(count, 1000u);
    EXPECT_EQ(count, frames);
    EXPECT_EQ(calculator.estimate(), fpks);
    EXPECT_FALSE(calculator.addTime(0));
  }
}

TEST(Estimators, JitterRisesAtOnceAndFallsSlowly) {
  jitterTimer timer;
  EXPECT_EQ(timer.addPack(0, 5000), 120u);
  EXPECT_EQ(timer.addPack(1000, 5500), 120u);
  // This packet took 10000 - 2000 = 8000 ms, 3000 more than the first. The next is back at 5000,
  // yet the estimate gives up only 250.
  EXPECT_EQ(timer.addPack(2000, 10000), 3000u);
  EXPECT_EQ(timer.addPack(2500, 7500), 2750u);
  uint64_t estimate = 0;
  for (uint64_t time = 5000; time < 100'000; time += 2500) estimate = timer.addPack(time, 5000 + time);
  EXPECT_EQ(estimate, 1u);
}

} // namespace
} // namespace KXSC
