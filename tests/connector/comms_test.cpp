/*
 * Exercises the shared tables of viewers and sessions with real pages and threads. In the viewer
 * tests a master handle owns the page and sweeps it, while other handles claim a record in reload,
 * write to it and mark it Gone on leaving, after which a sweep frees it. Session tables are
 * created by their first connection and vanish with the last. The remaining tests cover session
 * ids, the list of sessions and the cached settings.
 */
#include "base/log.h"
#include "base/threads.h"
#include "connector/comms.h"
#include "ipc/page_names.h"
#include "support/log.h"
#include "support/pages.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <latch>
#include <thread>

namespace {

using Comms::Connections;
using Comms::Users;
using namespace Comms::Status;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr int64_t kLongMs = 60'000;
const std::string kAddress = "0123456789abcdef";

// Returns where the records start, their size and how many there are. For viewers, 64 + 25 * 20968
// = 524264, which leaves less than one record of 512 KiB.
std::vector<uint32_t> geometryOf(const std::string &pageName) {
  const IPC::sharedPage page(pageName);
  const Util::RelAccX table(page.mapped);
  return {table.getOffset(), table.getRSize(), table.getRCount()};
}

// Packs each reported record into one number: track 3 at key 7 becomes 307. The sweep also frees
// records, so calling this changes the table.
std::vector<uint64_t> wishesSeenBy(Users &input) {
  std::vector<uint64_t> wishes;
  input.sweep([&](size_t record) { wishes.push_back(input.getTrack(record) * 100 + input.getKeyNum(record)); });
  return wishes;
}

class ViewerRecords : public testing::Test {
protected:
  ViewerRecords() {
    // Pid 1 is never waited for, so the test's own thread takes it.
    Util::getPid();
    input->reload("film", true);
  }
  // Optional, so that a test can destroy the master and build a new one while viewers still hold
  // records.
  std::optional<Users> input{std::in_place};
};

TEST_F(ViewerRecords, AreClaimedSweptAndShrunk) {
  EXPECT_THAT(geometryOf("/VekUserfilm"), ElementsAre(64, 25, 20968));
  Users first;
  first.reload("film", size_t{3}, Active);
  first.setKeyNum(7);
  {
    // A copy claims a record of its own and takes over the track and key, hence two wishes of 307.
    // Its end leaves the record Gone, and the next sweep clears it and shrinks the count.
    Users copy(first);
    EXPECT_EQ(copy.getKeyNum(0), 0u) << "only a master reads other records";
    EXPECT_THAT(wishesSeenBy(*input), ElementsAre(307, 307));
  }
  EXPECT_EQ(input->getStatus(1), Active | Gone);
  EXPECT_THAT(wishesSeenBy(*input), ElementsAre(307));
  EXPECT_EQ(input->getStatus(1), 0);
  EXPECT_EQ(input->recordCount(), 1u);

  // Reloading the same stream keeps the record and its key; only the extra flag below forces a new
  // claim.
  first.reload("film");
  EXPECT_EQ(first.getKeyNum(), 7u);
  first.reload("film", false, true);
  EXPECT_THAT(wishesSeenBy(*input), ElementsAre(0)) << "a second claim gives the first record up";
  input->setRecordCount(0, 2);
  EXPECT_EQ(input->recordCount(), 2u);
}

TEST_F(ViewerRecords, OfAnEndedThreadAreFreedAndNotTouchedByTheirOldHandle) {
  Users successor;
  {
    Users orphan;
    // The claiming thread ends while its handle lives on. The sweep frees the record, successor
    // takes it, and orphan's destructor must then leave it alone.
    std::jthread([&] { orphan.reload("film"); }).join();
    EXPECT_EQ(input->sweep(), 0u);
    successor.reload("film");
  }
  EXPECT_EQ(input->getStatus(0), Active);
}

TEST_F(ViewerRecords, FollowTheViewerToAnotherStreamOrARestartedOne) {
  Users otherInput, viewer, resident;
  otherInput.reload("other", true);
  resident.reload("other", size_t{1}, Active);
  viewer.reload("film");
  viewer.reload("other", size_t{2}, Active);
  EXPECT_THAT(wishesSeenBy(*input), ElementsAre());
  EXPECT_THAT(wishesSeenBy(otherInput), ElementsAre(100, 200));

  viewer.reload("film");
  // Ending the master asks the viewers to disconnect and removes the page's name, but the viewer
  // can still read its old mapping. Its next reload must notice that the page was replaced,
  // although the stream name is the same.
  input.reset();
  EXPECT_EQ(viewer.getStatus(), Active | DisconnectRequested);
  EXPECT_FALSE(IPC::sharedPage::isRegistered("/VekUserfilm"));
  input.emplace().reload("film", true);
  viewer.reload("film", size_t{4}, Active);
  EXPECT_THAT(wishesSeenBy(*input), ElementsAre(400));
}

TEST_F(ViewerRecords, AReadOnlyHandleChangesNothing) {
  Users viewer;
  viewer.reload("film", size_t{5}, Active);
  {
    Users observer;
    observer.reloadReadonly("film");
    // The write is dropped, and when observer ends it must not mark record 0 as Gone, since the
    // viewer owns it.
    observer.setTrack(6, 0);
    EXPECT_EQ(observer.getTrack(0), 5u);
  }
  EXPECT_EQ(viewer.getStatus(), Active);
  EXPECT_THAT(wishesSeenBy(*input), ElementsAre(500));
}

TEST_F(ViewerRecords, StayTheirOwnersWhileOthersRaceAndTheInputSweeps) {
  // Declared before the viewers so that it is destroyed after them: the sweeps go on until the
  // last viewer has been joined.
  const std::jthread sweeper([&](std::stop_token stop) {
    while (!stop.stop_requested()) wishesSeenBy(*input);
  });
  std::vector<std::jthread> viewers;
  for (size_t track = 1; track <= 4; ++track) {
    viewers.emplace_back([&, track] {
      for (int i = 0; i < 300; ++i) {
        Users viewer;
        viewer.reload("film", track, Active);
        std::this_thread::yield();
        // If two handles ever shared a record, or a sweep freed a live one, another track or
        // status would show up here.
        ASSERT_EQ(viewer.getTrack(), track);
        ASSERT_EQ(viewer.getStatus(), Active);
      }
    });
  }
}

TEST_F(ViewerRecords, FinishingAsksFirstAndThenStopsThoseWhoStay) {
  std::latch claimed(3);
  // The flags are captured by value because they end with this call, while the thread runs on. The
  // latch is captured by reference and outlives its use, as the test waits for all three claims.
  const auto watch = [&](uint8_t status, bool obeys) {
    return Util::startThread([&claimed, status, obeys] {
      Users viewer;
      viewer.reload("film", size_t{0}, status);
      uint64_t seen = viewer.changeCount();
      claimed.count_down();
      // The change count is taken before the status is checked, so a request arriving between
      // check and wait is not slept through. The obedient viewer leaves when asked; the others
      // leave only when their thread is told to stop.
      while (!(obeys && (viewer.getStatus() & DisconnectRequested)) && viewer.waitForChange(seen, kLongMs)) {
        seen = viewer.changeCount();
      }
      EXPECT_TRUE(viewer.getStatus() & DisconnectRequested);
      EXPECT_TRUE(obeys || Util::stopRequested());
    });
  };
  const int obedient = watch(Active, true), stubborn = watch(Active, false), exempt = watch(Active | Unwatched, false);
  claimed.wait();
  input->finishAll();
  EXPECT_TRUE(Util::waitForThread(obedient, kLongMs) && Util::waitForThread(stubborn, kLongMs));
  // The Unwatched viewer is asked as well, but finishAll does not stop it, so the test has to.
  EXPECT_TRUE(Util::threadAlive(exempt));
  Util::stopThread(exempt);
  EXPECT_TRUE(Util::waitForThread(exempt, kLongMs));
}

TEST(Records, AFullTableLeavesTheHandleUnattached) {
  // The 60 bytes have room for a single record, which the second handle takes. The third must stay
  // unattached, and its setStatus must not reach that record.
  Comms::Comms master, only, late;
  master.reload("/Tiny", 60, true);
  only.reload("/Tiny", 60);
  EXPECT_THAT(Testing::logOf([&] { late.reload("/Tiny", 60); }), HasSubstr("Could not register entry on comm page!"));
  EXPECT_TRUE(only && !late);
  late.setStatus(Gone);
  EXPECT_EQ(master.getStatus(0), Active);
}

TEST(Sessions, IdsHashWhatTheModeOfTheirKindNames) {
  // An outside program computes the expected hash; its first 64 characters are the digest, and a
  // file name follows.
  const auto sha256 = [](const std::string &key) {
    return Testing::outputOf({"sha256sum"}, {.input = key}).substr(0, 64);
  };
  const std::string viewer = "film" + kAddress + "token";
  // The mode changes the id only for HTTP here: HLS in mode 3 still gets the plain viewer hash,
  // while HTTP in mode 3 gets no id and stays unattached. Where the connector is part of the key,
  // a letter in front marks the kind.
  const std::tuple<std::string, uint8_t, std::string> cases[] = {{"HLS", 3, sha256(viewer)},
                                                                 {"OUTPUT", 1, sha256(viewer)},
                                                                 {"INPUT:", 1, "I" + sha256(viewer + "INPUT:")},
                                                                 {"OUTPUT:TS", 1, "O" + sha256(viewer + "OUTPUT:TS")},
                                                                 {"HTTP", 9, sha256(viewer)},
                                                                 {"HTTP", 2, "O" + sha256(viewer + "HTTP")},
                                                                 {"HTTP", 3, ""},
                                                                 {"HTTP", 4, "U" + sha256("")}};
  // A high level lets detailed messages through, so a token quoted in one of them would be caught
  // below.
  Util::printDebugLevel = 7;
  for (const auto &[protocol, infoMode, id] : cases) {
    Comms::sessionStreamInfoMode = infoMode;
    Connections connection;
    const std::string log = Testing::logOf([&] { connection.reload("film", kAddress, "token", protocol, ""); });
    EXPECT_EQ(connection.getSessionId(), id) << protocol;
    EXPECT_EQ(bool(connection), !id.empty());
    EXPECT_EQ(connection.getTkn(), "token");
    EXPECT_THAT(log, testing::Not(HasSubstr("'token'")));
  }
}

TEST(Sessions, ReuseGoneRecordsAndEndWithTheirLastConnection) {
  Util::printDebugLevel = 3;
  std::string id;
  {
    Connections lasting, ended, next;
    lasting.reload("film", kAddress, "t", "HLS", "");
    id = lasting.getSessionId();
    EXPECT_THAT(geometryOf(IPC::PageName::session(id)), ElementsAre(140, 209, 5016));
    ended.reload("film", kAddress, "t", "HTTP", "");
    ended.setUp(99);
    ended.setStatus(ended.getStatus() | Gone);
    next.reload("film", kAddress, "t", "HLS", "");
    // By now next has taken over the record that ended gave up. Neither this write nor the unload
    // may reach it, and the 99 from before must have been cleared.
    ended.setUp(98);
    ended.unload();
    EXPECT_EQ(next.recordCount(), 2u);
    EXPECT_EQ(next.getUp(), 0u);
    EXPECT_EQ(next.getStatus(), Active);
    EXPECT_EQ(next.getHost() + next.getStream() + next.getConnector(), kAddress + "filmHLS");
  }
  EXPECT_FALSE(IPC::sharedPage::isRegistered(IPC::PageName::session(id)));
  // Opened without O_CREAT, so this succeeds only if the semaphore still exists.
  EXPECT_FALSE(IPC::semaphore(IPC::SemaphoreName::session(id).c_str(), O_RDWR, 0, 0, true));
}

// Four threads keep opening and closing the same session, so its page is often created by one
// while another removes it. A connection that landed on a dying page or a shared record would lose
// its mark.
TEST(Sessions, RacingFirstAndLastConnectionsEachGetARecord) {
  Util::printDebugLevel = 3;
  std::vector<std::jthread> threads;
  for (uint64_t mark = 1; mark <= 4; ++mark) {
    threads.emplace_back([mark] {
      for (int i = 0; i < 300; ++i) {
        Connections connection;
        connection.reload("film", kAddress, "t", "HLS", "");
        connection.setDown(mark);
        std::this_thread::yield();
        ASSERT_EQ(connection.getDown(), mark);
      }
    });
  }
}

TEST(Sessions, TheListKnowsLiveSessionsAndTheirConnectors) {
  Comms::Sessions list, entry, refused;
  list.reload(true);
  EXPECT_THAT(geometryOf("/VekStat"), ElementsAre(157, 801, 20945));
  entry.reload();
  entry.setSessId("abc");
  entry.setConnector("HLS,HTTP");
  // Ids and connectors match only as whole names: "HT" is part of an entry, and "HLS,HTTP" is two.
  EXPECT_TRUE(list.sessIdExists("abc") && !list.sessIdExists("ab"));
  EXPECT_TRUE(list.hasConnector(0, "HTTP") && !list.hasConnector(0, "HT") && !list.hasConnector(0, "HLS,HTTP"));
  entry.unload();
  EXPECT_FALSE(list.sessIdExists("abc"));
  // Once the list is marked as exiting, a new entry can no longer attach.
  list.setExit();
  refused.reload();
  EXPECT_FALSE(refused);
}

TEST(Sessions, SettingsAreReadAtMostEveryFiveSeconds) {
  // The setting is kept in eight bits: 300 - 256 = 44.
  auto settings = Testing::publishTable("/VekGlobalConfig", R"([{"tknMode":300}])");
  Comms::sessionConfigCache(10'000);
  settings = Testing::publishTable("/VekGlobalConfig", R"([{"tknMode":1}])");
  // Exactly 5000 ms after the last read the old value still holds; one millisecond more brings the
  // new one. The viewer mode is missing from both tables and keeps its default.
  Comms::sessionConfigCache(15'000);
  EXPECT_EQ(Comms::tknMode, 44);
  Comms::sessionConfigCache(15'001);
  EXPECT_EQ(Comms::tknMode, 1);
  EXPECT_EQ(Comms::sessionViewerMode, 14);
}

} // namespace
