/*
 * Keeps named blocks of zeroed memory that threads of one process find through a registry. A
 * handle attaches by looking its name up, by creating the page as master, or by preparing a
 * private block and publishing it later. The registry and the attached handles share ownership of
 * a block, so removing or replacing a name takes no memory from those who still use it. One mutex
 * guards the map and the holder numbers; `arrived` wakes threads that wait for a name, and a
 * page's own event wakes those who watch that page.
 */
#include "ipc/shared_memory.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/platform.h"
#include "ipc/event.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <utility>

namespace IPC {

struct InProcPage {
  /// From this size on a block comes straight from the kernel: it costs only what is touched, and
  /// all of it goes back when it is freed.
  static constexpr uint64_t kMappedFrom = 32 * 1024;
  /// Filling a large block one small page at a time costs more in faults than in copying. The many blocks of
  /// about 1 MiB, which stay nearly untouched, are below this.
  static constexpr uint64_t kHugeFrom = 1200 * 1024;

  explicit InProcPage(uint64_t size) : size(size), block(allocate(size)) {}
  // Chooses by the same size limit as `allocate`, since a block must go back the way it came.
  ~InProcPage() {
    if (size < kMappedFrom) {
      std::free(block);
    } else if (block) {
      munmap(block, mappedSize(size));
    }
  }

  static char *allocate(uint64_t size) {
    // `calloc` may answer null for 0 bytes; asking for 1 keeps null as the sign of failure.
    if (size < kMappedFrom) return static_cast<char *>(std::calloc(size ? size : 1, 1));
    void *block = mmap(nullptr, mappedSize(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    if (size >= kHugeFrom) Platform::preferHugePages(block, mappedSize(size));
    return static_cast<char *>(block);
  }

  /// A large block is a whole number of huge pages, which makes the kernel align it to them.
  static uint64_t mappedSize(uint64_t size) {
    constexpr uint64_t kStep = Platform::kHugePageSize;
    // Rounds up: with a step of 2 MiB, a block of 3 MiB takes 4 MiB. Mapping and unmapping both go
    // through here, so that their lengths agree.
    return size < kHugeFrom ? size : (size + kStep - 1) / kStep * kStep;
  }

  const uint64_t size;
  char *const block;
  size_t holders = 0; ///< Guarded by `pageRegistryMtx`.
  Event changed;
};

namespace {

using PagePointer = std::shared_ptr<InProcPage>;

struct Pages {
  std::mutex pageRegistryMtx;
  std::map<std::string, PagePointer> pageRegistry;
  Event arrived;

  // The caller must hold `pageRegistryMtx`; locking it here as well would deadlock.
  PagePointer find(const std::string &name) const {
    const auto found = pageRegistry.find(name);
    return found == pageRegistry.end() ? nullptr : found->second;
  }
};

Pages &pages() { return Util::immortal<Pages>(); }

PagePointer makePage(const std::string &name, uint64_t size) {
  auto page = std::make_shared<InProcPage>(size);
  if (page->block) return page;
  VESK_LOG(Fail, "Could not allocate %" PRIu64 " bytes for page %s", size, name.c_str());
  return nullptr;
}

} // namespace

sharedPage::sharedPage(const std::string &name, uint64_t len, bool master, bool autoBackoff) {
  init(name, len, master, autoBackoff);
}

// Goes by the name, not the block: if the name has been published anew since, the copy gets the
// newer page.
sharedPage::sharedPage(const sharedPage &other) { init(other.name, other.len, other.master); }

sharedPage &sharedPage::operator=(sharedPage &other) {
  if (this != &other) {
    init(other.name, other.len, other.master);
    other.master = false;
  }
  return *this;
}

sharedPage::sharedPage(sharedPage &&other) noexcept { *this = std::move(other); }

sharedPage &sharedPage::operator=(sharedPage &&other) noexcept {
  if (this != &other) {
    // Closes this handle's own page first, which clears `mapped`, so the new pointer is stored
    // afterwards. The holder number of the page taken over stays as it is, because one handle
    // replaces another.
    reset(std::exchange(other.name, {}), std::exchange(other.len, 0), std::exchange(other.master, false));
    mapped = std::exchange(other.mapped, nullptr);
    entry = std::move(other.entry);
  }
  return *this;
}

void sharedPage::init(const std::string &pageName, uint64_t size, bool asMaster, bool autoBackoff) {
  reset(pageName, size, asMaster);
  if (name.empty() || attachRegistered()) return;
  if (master) {
    attachCreated();
  } else if (autoBackoff && !pages().arrived.waitFor(kBackoffMs, [this] { return attachRegistered(); })) {
    VESK_LOG(High, "process-local page open failed for %s", name.c_str());
  }
}

bool sharedPage::await(const std::string &pageName, uint64_t timeoutMs) {
  reset(pageName, 0, false);
  return !name.empty() && pages().arrived.waitFor(timeoutMs, [this] { return attachRegistered(); });
}

bool sharedPage::prepare(const std::string &pageName, uint64_t size) {
  reset(pageName, size, true);
  PagePointer page = name.empty() ? nullptr : makePage(name, size);
  if (!page) return false;
  // Needs no lock, since no other thread can reach the page before `publish`.
  hold(std::move(page));
  return true;
}

void sharedPage::publish() {
  if (!entry) return;
  // Declared outside the locked block so that the old page, if this was its last owner, is freed
  // after the mutex is released.
  PagePointer displaced;
  {
    const std::lock_guard lock(pages().pageRegistryMtx);
    displaced = std::exchange(pages().pageRegistry[name], entry);
  }
  if (displaced) displaced->changed.raise();
  pages().arrived.raise();
}

bool sharedPage::replace(const std::string &pageName, uint64_t size) {
  // The old page is let go last, so that the name never leads nowhere.
  sharedPage successor;
  const bool prepared = successor.prepare(pageName, size);
  successor.publish();
  *this = std::move(successor);
  return prepared;
}

void sharedPage::close() { release(false); }

bool sharedPage::withdraw() {
  const std::lock_guard lock(pages().pageRegistryMtx);
  if (entry && pages().find(name) == entry) pages().pageRegistry.erase(name);
  // Counted under the same lock that removed the name, so no further handle can attach in between.
  return entry && entry->holders == 1;
}

void sharedPage::retire() { release(true); }

// Attaches without waiting; when no such page exists, nothing happens.
void sharedPage::retire(const std::string &name) { sharedPage(name, 0, false, false).retire(); }

bool sharedPage::isRegistered(const std::string &name) {
  const std::lock_guard lock(pages().pageRegistryMtx);
  return pages().pageRegistry.contains(name);
}

size_t sharedPage::registeredCount() {
  const std::lock_guard lock(pages().pageRegistryMtx);
  return pages().pageRegistry.size();
}

bool sharedPage::isCurrent() const {
  const std::lock_guard lock(pages().pageRegistryMtx);
  return entry && pages().find(name) == entry;
}

size_t sharedPage::holderCount() const {
  const std::lock_guard lock(pages().pageRegistryMtx);
  return entry ? entry->holders : 0;
}

uint64_t sharedPage::changeCount() const { return entry ? entry->changed.count() : 0; }

void sharedPage::notifyChange() const {
  if (entry) entry->changed.raise();
}

bool sharedPage::waitForChange(uint64_t seenCount, uint64_t timeoutMs) const {
  return entry && entry->changed.waitBeyond(seenCount, timeoutMs);
}

bool sharedPage::waitUntil(uint64_t timeoutMs, const std::function<bool()> &condition) const {
  return entry ? entry->changed.waitFor(timeoutMs, condition) : condition();
}

void sharedPage::reset(std::string newName, uint64_t newLen, bool newMaster) {
  // `release` judges by the old `name` and `master`, so it has to run before they change.
  close();
  name = std::move(newName);
  len = newLen;
  master = newMaster;
}

// Lookup and holder count share one lock, so the last holder cannot remove the page between them.
// The waits for `arrived` use this as their condition.
bool sharedPage::attachRegistered() {
  const std::lock_guard lock(pages().pageRegistryMtx);
  PagePointer page = pages().find(name);
  if (page) hold(std::move(page));
  return entry != nullptr;
}

void sharedPage::attachCreated() {
  // Allocated outside the lock; of two racing masters both end up on the page that was filed first.
  const PagePointer page = makePage(name, len);
  if (!page) return;
  {
    const std::lock_guard lock(pages().pageRegistryMtx);
    // `try_emplace` keeps a page that is already there. This handle then gets that page's size,
    // and its own unused block is freed on return, after the lock.
    hold(pages().pageRegistry.try_emplace(name, page).first->second);
  }
  pages().arrived.raise();
}

// Expects a detached handle, as an earlier page would not have its holder number lowered. The
// caller must hold the mutex unless the page is still private.
void sharedPage::hold(PagePointer page) {
  entry = std::move(page);
  ++entry->holders;
  mapped = entry->block;
  len = entry->size;
}

void sharedPage::release(bool retiring) {
  mapped = nullptr;
  len = 0;
  // Keeps the block until the lock is given up: freeing a large one takes time.
  const PagePointer page = std::move(entry);
  if (!page) return;
  {
    const std::lock_guard lock(pages().pageRegistryMtx);
    const bool wasLast = --page->holders == 0;
    // A page may stay registered with 0 holders: if the master is the first of two to close, the
    // number goes from 2 to 1, and the other handle then takes it to 0 without removing the name.
    // The comparison spares a successor filed under the same name.
    if ((retiring || (master && wasLast)) && pages().find(name) == page) pages().pageRegistry.erase(name);
  }
  if (retiring) page->changed.raise();
}

} // namespace IPC
