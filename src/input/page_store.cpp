#include "input/page_store.h"

#include "base/log.h"
#include "base/timing.h"

#include <algorithm>
#include <bit>

namespace Vesk {

using KXSC::PageField;

namespace {

// A seek waits for a whole page, so pages are small: these end one at the next key.
constexpr uint64_t kFullPageBytes = 512 << 10;
constexpr uint64_t kFullPageMs = 4000;
/// A thin track's page is spread over much of the source, all of which a remote source has to pass through.
constexpr uint64_t kFullPageSpan = 2 << 20;

/// How long a page that nobody wants is kept, and a failed one before it is tried again.
constexpr uint64_t kLingerMs = 1000;
/// Beyond the first amount, unwanted pages give their memory to new ones; beyond the second they go at once.
constexpr size_t kRecycleAboveBytes = 6 << 20;
constexpr size_t kReleaseAboveBytes = 48 << 20;

/// The zero bytes that end a page's packets, since a recycled block is not blank.
constexpr size_t kEndMarkSize = 4;

/// Blocks come in few sizes, so that they fit other pages. What is never touched costs nothing.
size_t blockSizeFor(size_t pageSize) { return std::bit_ceil(pageSize + kEndMarkSize); }

} // namespace

bool planPages(KXSC::Meta &meta, size_t track) {
  struct Plan {
    uint64_t firstKey, firstTime, firstPosition, lastKeyTime = 0, keys = 0, parts = 0, size = 0;

    bool endsBefore(uint64_t time, uint64_t position) const {
      return size >= kFullPageBytes || time - firstTime >= kFullPageMs || position - firstPosition >= kFullPageSpan;
    }
  };
  std::vector<Plan> plans;
  const KXSC::Keys keys = meta.getKeys(track);
  for (size_t key = keys.getFirstValid(); key < keys.getEndValid(); ++key) {
    const uint64_t time = keys.getTime(key), position = keys.getBpos(key);
    if (plans.empty() || plans.back().endsBefore(time, position)) plans.push_back({key, time, position});
    Plan &plan = plans.back();
    plan.lastKeyTime = time;
    plan.keys += 1;
    plan.parts += keys.getParts(key);
    plan.size += keys.getSize(key);
  }

  if (!meta.reserveTrack(track, {.pages = plans.size()})) return false;
  KXSC::PageTable &pages = meta.pages(track);
  for (const Plan &plan : plans) {
    const uint64_t page = pages.getEndPos();
    pages.set(PageField::FirstKey, plan.firstKey, page);
    pages.set(PageField::KeyCount, plan.keys, page);
    pages.set(PageField::Parts, plan.parts, page);
    pages.set(PageField::Size, plan.size, page);
    pages.set(PageField::FirstTime, plan.firstTime, page);
    pages.set(PageField::LastKeyTime, plan.lastKeyTime, page);
    pages.addRecords(1);
  }
  return true;
}

PageStore::PageStore(std::string stream, KXSC::Meta &meta, Filler fill, size_t maxLoaders)
    : stream(std::move(stream)), meta(meta), fill(std::move(fill)), maxLoaders(maxLoaders) {}

PageStore::~PageStore() {
  for (const int loader : loaders) Util::stopThread(loader);
  for (const int loader : loaders)
    while (!Util::waitForThread(loader, 1000)) continue;
  while (!slots.empty()) release(slots.begin());
}

PageStore::Slot PageStore::describe(PageId id) const {
  const KXSC::PageTable &pages = meta.pages(id.track);
  const size_t firstPart = meta.getKeys(id.track).getFirstPart(pages.get(PageField::FirstKey, id.page));
  return {.contents = {id.track, firstPart, pages.get(PageField::Parts, id.page)},
          .name = dataPageName(stream, meta, id.track, id.page),
          .size = pages.get(PageField::Size, id.page)};
}

void PageStore::keep(const std::vector<PageId> &wanted) {
  const uint64_t now = Util::bootMS();
  // Unmapping takes time, so it waits until the loaders have been let in again.
  std::vector<IPC::sharedPage> released;
  const std::lock_guard lock(mutex);
  ++round;
  queue.clear();
  for (const PageId id : wanted) {
    auto found = slots.find(id);
    if (found == slots.end()) found = slots.emplace(id, describe(id)).first;
    Slot &slot = found->second;
    slot.wantedAt = now;
    if (std::exchange(slot.wantedInRound, round) != round && slot.state == State::Queued) queue.push_back(&slot);
  }

  std::list<Slots::iterator> unwanted = sortOutUnwanted(now);
  size_t unwantedBytes = 0;
  for (const auto slot : unwanted) unwantedBytes += slot->second.size;
  const auto evict = [&](auto position) {
    const Slots::iterator slot = *position;
    unwanted.erase(position);
    unwantedBytes -= slot->second.size;
    return release(slot);
  };
  for (Slot *slot : queue) {
    if (slot->block || unwantedBytes <= kRecycleAboveBytes) continue;
    const auto donor =
        std::ranges::find(unwanted, blockSizeFor(slot->size), [](auto at) { return at->second.block.len; });
    if (donor != unwanted.end()) slot->block = evict(donor);
  }
  while (!unwanted.empty() &&
         (unwantedBytes > kReleaseAboveBytes || unwanted.front()->second.wantedAt + kLingerMs < now))
    released.push_back(evict(unwanted.begin()));

  startLoaders();
  for (size_t i = 0; i < std::min(queue.size(), loaders.size()); ++i) queued.notify_one();
}

std::list<PageStore::Slots::iterator> PageStore::sortOutUnwanted(uint64_t now) {
  std::list<Slots::iterator> unwanted;
  for (auto next = slots.begin(); next != slots.end();) {
    const auto current = next++;
    const auto &[id, slot] = *current;
    const bool isWanted = slot.wantedInRound == round;
    if (slot.state == State::Loaded) {
      meta.pages(id.track).set(PageField::Avail, slot.used, id.page);
      if (!isWanted) unwanted.push_back(current);
    } else if (slot.state == State::Failed ? slot.loadedAt + kLingerMs < now
                                           : slot.state == State::Queued && !isWanted) {
      release(current);
    }
  }
  unwanted.sort([](auto a, auto b) { return a->second.wantedInRound < b->second.wantedInRound; });
  return unwanted;
}

IPC::sharedPage PageStore::release(Slots::iterator slot) {
  meta.pages(slot->first.track).set(PageField::Avail, 0, slot->first.page);
  IPC::sharedPage block = std::move(slot->second.block);
  slots.erase(slot);
  // A block that a viewer still reads cannot be written again.
  if (!block.withdraw()) block.close();
  return block;
}

void PageStore::startLoaders() {
  while (loaders.size() < std::min(maxLoaders, busyLoaders + queue.size())) {
    const int loader = Util::startThread([this] { runLoader(); });
    if (!loader) return;
    loaders.push_back(loader);
  }
}

void PageStore::runLoader() {
  Util::setStreamName(stream);
  std::unique_lock lock(mutex);
  while (queued.wait(lock, Util::stopToken(), [this] { return !queue.empty(); }) && !Util::stopRequested()) {
    Slot &slot = *queue.front();
    queue.pop_front();
    slot.state = State::Loading;
    ++busyLoaders;
    lock.unlock();
    load(slot);
    lock.lock();
    --busyLoaders;
    slot.state = slot.used ? State::Loaded : State::Failed;
    slot.loadedAt = Util::bootMS();
  }
}

void PageStore::load(Slot &slot) {
  if (slot.block || slot.block.prepare(slot.name, blockSizeFor(slot.size))) {
    slot.used = fill(slot.contents, {slot.block.mapped, slot.size});
    std::fill_n(slot.block.mapped + slot.used, kEndMarkSize, '\0');
  } else {
    slot.block.prepare(slot.name, kEndMarkSize);
  }
  slot.block.name = slot.name;
  slot.block.publish();
}

} // namespace Vesk
