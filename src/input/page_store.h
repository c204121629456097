// A stream's data pages: which keys each one holds, and which of them are in memory.
//
// The input's thread says what is wanted, and loader threads fill the pages, so that viewers at different places do
// not queue behind one another. A page that is no longer wanted stays for a moment, since the next connection of the
// same player will often ask for it, and then lends its memory to a new page, which saves faulting that in.
#pragma once

#include "io.h"

#include <condition_variable>
#include <list>

namespace Vesk {

/// Divides a track's keys into pages, and enters them in its page table.
bool planPages(KXSC::Meta &meta, size_t track);

struct PageId {
  size_t track;
  /// The record number in the track's page table.
  size_t page;
  auto operator<=>(const PageId &) const = default;
};

struct PageContents {
  size_t track, firstPart, partCount;
};

class PageStore {
public:
  /// Writes the packets into the span and gives the bytes used; 0 after a failure. Several run at once.
  using Filler = std::function<size_t(const PageContents &, std::span<char>)>;

  PageStore(std::string stream, KXSC::Meta &meta, Filler fill, size_t maxLoaders);
  /// Ends the loaders and retires every page.
  ~PageStore();

  /// Has the pages loaded, in the order given, and lets the others go. Repeat it while `holdsPages`.
  void keep(const std::vector<PageId> &wanted);
  bool holdsPages() const { return !slots.empty(); }

private:
  enum class State { Queued, Loading, Loaded, Failed };

  struct Slot {
    PageContents contents;
    std::string name;
    size_t size;
    State state = State::Queued;
    /// The loader's alone while the state is `Loading`.
    IPC::sharedPage block;
    size_t used = 0;
    uint64_t loadedAt = 0, wantedAt = 0, wantedInRound = 0;
  };
  using Slots = std::map<PageId, Slot>;

  Slot describe(PageId id) const;
  /// The loaded pages that nobody wants, the longest unwanted first.
  std::list<Slots::iterator> sortOutUnwanted(uint64_t now);
  IPC::sharedPage release(Slots::iterator slot);
  void startLoaders();
  void runLoader();
  void load(Slot &slot);

  const std::string stream;
  KXSC::Meta &meta;
  const Filler fill;
  const size_t maxLoaders;
  std::vector<int> loaders;
  uint64_t round = 0;

  /// Guards the queue and the slots' states. Only the input's thread adds and removes slots.
  std::mutex mutex;
  std::condition_variable_any queued;
  std::deque<Slot *> queue;
  size_t busyLoaders = 0;
  Slots slots;
};

} // namespace Vesk
