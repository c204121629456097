/*
 * Checks named memory pages, named semaphores and file-backed pages that several holders share,
 * mostly by opening one name through several handles and watching what the others see. Being
 * master decides whether a page goes away with its holders, and assigning a handle passes that
 * role on. Waits are tested from both sides: a very long limit must be cut short by a wake-up or a
 * stop, and a short one must run out. The file tests point TMP at a folder of their own first,
 * since page files are placed below it.
 */
#include "base/environment.h"
#include "base/threads.h"
#include "base/tmp_folder.h"
#include "ipc/shared_file.h"
#include "ipc/shared_memory.h"
#include "support/log.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

namespace {

using IPC::semaphore;
using IPC::sharedPage;
using testing::HasSubstr;

/// Longer than a test may take: a wait with this limit passes only by being woken.
constexpr uint64_t kForeverMs = 3'600'000;

TEST(Pages, KeepTheirSizeAndGoOnlyWithALastHolderThatIsMaster) {
  EXPECT_FALSE(sharedPage("/X", 100, false, false));
  EXPECT_FALSE(sharedPage("", 100, true));
  sharedPage owner("/X", 100, true);
  owner.mapped[99] = 7;
  sharedPage reader("/X", 5000);
  EXPECT_EQ(reader.mapped, owner.mapped);
  EXPECT_EQ(reader.len, 100u);
  owner.close();
  // The last holder to close is no master, so the page stays registered. That is why the next open
  // finds 100 bytes and the old 7, although it asks for 9.
  reader.close();

  sharedPage later("/X", 9, true);
  EXPECT_EQ(later.mapped[99], 7);
  sharedPage heir;
  heir = later;
  EXPECT_FALSE(later.master);
  later.close();
  EXPECT_TRUE(heir.exists());
  heir.close();
  EXPECT_FALSE(sharedPage::isRegistered("/X"));
}

// prepare() builds the new page without touching the name, so opening "/X" still gives the old 8
// bytes. publish() moves the name and counts as a change on the old page, which is why a wait with
// limit 0 succeeds at once.
TEST(Pages, ASuccessorTakesTheNameOnlyWhenPublished) {
  sharedPage old("/X", 8, true);
  old.mapped[0] = 1;
  sharedPage next;
  ASSERT_TRUE(next.prepare("/X", 64));
  EXPECT_EQ(sharedPage("/X").len, 8u);
  const uint64_t seen = old.changeCount();
  next.publish();
  EXPECT_TRUE(old.waitForChange(seen, 0));
  EXPECT_FALSE(old.isCurrent());
  EXPECT_EQ(old.mapped[0], 1);
  old.retire();
  EXPECT_EQ(sharedPage("/X").mapped, next.mapped) << "a displaced page must not take its successor along";
  EXPECT_EQ(next.mapped[0], 0);
}

TEST(Pages, ANameNeverLeadsNowhereWhileItIsReplaced) {
  sharedPage owner("/X", 1, true);
  const std::jthread reader([](std::stop_token stop) {
    while (!stop.stop_requested()) ASSERT_TRUE(sharedPage("/X", 0, false, false));
  });
  // The reader opens without waiting, so a single moment without a registered page would fail it.
  for (int size = 2; size < 5000; ++size) ASSERT_TRUE(owner.replace("/X", size));
}

TEST(Pages, ARetiredBlockGoesBackToTheKernelWithItsLastHolder) {
  constexpr size_t kSize = 1 << 20;
  sharedPage owner("/X", kSize, true), reader("/X");
  char *const block = owner.mapped;
  unsigned char resident[kSize / 4096] = {};
  ASSERT_EQ(mincore(block, kSize, resident), 0);
  // mincore gives one entry per 4096-byte page. None is resident yet, so a new page takes no
  // memory until somebody writes to it.
  EXPECT_THAT(resident, testing::Each(0));

  owner.retire();
  EXPECT_FALSE(reader.exists());
  // Retiring takes the name away but not the memory, so a holder may go on writing until it
  // closes.
  reader.mapped[kSize - 1] = 1;
  reader.close();
  // mincore fails on a range that is no longer mapped, which shows that the last close released
  // the block.
  EXPECT_NE(mincore(block, kSize, resident), 0);
}

TEST(Pages, AFailedAllocationRegistersNothing) {
  EXPECT_THAT(Testing::logOf([] { EXPECT_FALSE(sharedPage("/X", 1ull << 62, true)); }),
              HasSubstr("Could not allocate"));
  EXPECT_FALSE(sharedPage::isRegistered("/X"));
}

TEST(Pages, WaitsEndOnArrivalAndOnChange) {
  EXPECT_FALSE(sharedPage().await("/X", 5));
  const std::jthread waiter([] {
    sharedPage page;
    ASSERT_TRUE(page.await("/X", kForeverMs));
    EXPECT_TRUE(page.waitForChange(0, kForeverMs));
    EXPECT_FALSE(page.waitForChange(1, 5));
  });
  sharedPage page("/X", 1, true);
  // Waiting for the second holder makes sure the waiter has found the page before this scope can
  // close it. A notification that comes before its waitForChange(0) is not lost, as the count is
  // then already 1.
  EXPECT_TRUE(Testing::waitUntil([&] { return page.holderCount() == 2; }));
  page.notifyChange();
}

TEST(Pages, AStopEndsTimedWaitsButNotTheWaitForALock) {
  semaphore lock("/S", O_CREAT, 0777, 1);
  // Takes the only unit, so both tryWait and wait in the thread have to block.
  lock.wait();
  std::atomic<bool> timedWaitsEnded = false;
  const int pid = Util::startThread([&] {
    semaphore own("/S", O_RDWR);
    EXPECT_FALSE(sharedPage().await("/Missing", kForeverMs));
    EXPECT_FALSE(sharedPage("/X", 1, true).waitForChange(0, kForeverMs));
    EXPECT_FALSE(own.tryWait(kForeverMs));
    timedWaitsEnded = true;
    own.wait();
    EXPECT_TRUE(own.locked());
  });
  Util::stopThread(pid);
  EXPECT_TRUE(Testing::waitUntil([&] { return timedWaitsEnded.load(); }));
  // The stop does not end the plain wait for the lock; only the post below does.
  EXPECT_FALSE(Util::waitForThread(pid, 20));
  lock.post();
  EXPECT_TRUE(Util::waitForThread(pid, kForeverMs));
}

TEST(Semaphores, HandlesGiveBackOnlyWhatTheyTook) {
  EXPECT_FALSE(semaphore("/S", O_RDWR, 0, 0, true));
  // The second open joins the existing semaphore, so its 99 is ignored and the value stays 3.
  semaphore watcher("/S", O_CREAT, 0777, 3), user("/S", O_CREAT, 0777, 99);
  EXPECT_THAT(Testing::logOf([&] { user.post(); }), HasSubstr("Attempted to unlock a non-locked semaphore: '/S'!"));
  user.wait(2);
  EXPECT_TRUE(user.tryWait());
  EXPECT_FALSE(watcher.tryWait(5));
  // A copy starts with nothing taken, so closing it gives nothing back and the value stays 0.
  semaphore(user).close();
  EXPECT_EQ(watcher.getVal(), 0);
  user.close();
  EXPECT_EQ(watcher.getVal(), 3);

  user = watcher;
  user.wait();
  // abandon() drops the handle without returning its unit, so the value stays at 2 instead of
  // going back to 3.
  user.abandon();
  EXPECT_EQ(watcher.getVal(), 2);
  watcher.close();
  EXPECT_FALSE(semaphore("/S", O_RDWR, 0, 0, true));
}

TEST(Semaphores, AnUnlinkedOneWorksOnAndLeavesItsSuccessorAlone) {
  semaphore owner("/S", O_CREAT, 0777, 1), old(owner);
  owner.unlink();
  const semaphore fresh("/S", O_CREAT, 0777, 5);
  EXPECT_TRUE(old.tryWait());
  // The name already belongs to the fresh semaphore, which this second unlink must leave in place.
  old.unlink();
  EXPECT_EQ(semaphore("/S", O_RDWR).getVal(), 5);
}

TEST(Semaphores, AGuardExcludesThreadsThatComeAndGo) {
  int total = 0;
  std::vector<std::jthread> threads(4);
  for (auto &thread : threads) {
    thread = std::jthread([&] {
      for (int i = 0; i < 2000; ++i) {
        // Opening the semaphore anew in each round makes its creation and removal race as well. It
        // is declared before the guard, so the guard unlocks it before it closes.
        semaphore lock;
        lock.openLock("/S");
        const IPC::semGuard guard(&lock);
        const int seen = total;
        // Yielding between reading and writing the plain counter gives the other threads a chance
        // to get in, so a failing lock would lose counts.
        if (i % 100 == 0) std::this_thread::yield();
        total = seen + 1;
      }
    });
  }
  // Destroying the threads joins them, so the total is final when it is read.
  threads.clear();
  EXPECT_EQ(total, 8000);
}

class FilePages : public testing::Test {
protected:
  FilePages() { Util::setEnv("TMP", temporary.path()); }
  Testing::TempDir temporary;
};

TEST_F(FilePages, AreSharedThroughAFileThatItsMasterDeletes) {
  Testing::writeFile(temporary / "vesk/page", "left over");
  IPC::sharedFile owner("page", 4, true);
  ASSERT_TRUE(owner);
  owner.mapped[1] = 'x';
  // The old 9 bytes are gone: the file has the 4 requested, zeroed except for the x.
  EXPECT_EQ(Testing::readFile(temporary / "vesk/page"), std::string("\0x\0\0", 4));
  IPC::sharedFile reader("page"), heir;
  heir = owner;
  EXPECT_EQ(reader.len, 4u);
  EXPECT_EQ(heir.mapped[1], 'x');
  owner.close();
  EXPECT_TRUE(reader.exists());
  heir.close();
  EXPECT_FALSE(reader.exists());
  EXPECT_FALSE(IPC::sharedFile("page", 0, false, false));
}

TEST_F(FilePages, FollowNoLinks) {
  Testing::writeFile(temporary / "victim", "precious");
  ASSERT_EQ(symlink((temporary / "victim").c_str(), (Util::getTmpFolder() + "page").c_str()), 0);
  EXPECT_FALSE(IPC::sharedFile("page", 4, true));
  EXPECT_EQ(Testing::readFile(temporary / "victim"), "precious");
}

TEST_F(FilePages, LieInAFolderThatIsClosedToOthers) {
  const std::string usual = temporary / "vesk";
  Util::setEnv("TEMP", "/var/tmp");
  ASSERT_EQ(mkdir(usual.c_str(), 0777), 0);
  // TMP wins over TEMP, and a folder that already exists has its mode tightened from 0777 to 700.
  EXPECT_EQ(Util::getTmpFolder(), usual + '/');
  EXPECT_EQ(Testing::outputOf({"stat", "-c%a", usual}), "700\n");

  rmdir(usual.c_str());
  ASSERT_EQ(symlink(temporary.path().c_str(), usual.c_str()), 0);
  // A link in place of the usual folder is not used; the path gets the effective user id appended
  // instead.
  EXPECT_EQ(Util::getTmpFolder(), usual + '-' + std::to_string(geteuid()) + '/');
}

} // namespace
