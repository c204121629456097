// Named pages: zero-filled memory blocks that connector threads find by name.
//
// Nothing locks a page's contents; see ipc/shared_word.h. A handle belongs to one thread at a time.
#pragma once

#include "ipc/semaphore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace IPC {

struct InProcPage;

class sharedPage {
public:
  /// How long an open with back-off waits for its page.
  static constexpr uint64_t kBackoffMs = 9992;

  sharedPage() = default;
  explicit sharedPage(const std::string &name, uint64_t len = 0, bool master = false, bool autoBackoff = true);
  /// Opens the source's name again.
  sharedPage(const sharedPage &other);
  /// Opens the source's name again and takes the master role from the source.
  sharedPage &operator=(sharedPage &other);
  sharedPage(sharedPage &&other) noexcept;
  sharedPage &operator=(sharedPage &&other) noexcept;
  ~sharedPage() { close(); }

  /// Attaches to the named page, which keeps its size and contents. A master creates a missing
  /// page; anyone else waits for it if `autoBackoff` is set. An empty name attaches nothing.
  void init(const std::string &name, uint64_t len = 0, bool master = false, bool autoBackoff = true);
  /// Attaches to someone else's page as soon as it appears; false after the time limit or a stop.
  bool await(const std::string &name, uint64_t timeoutMs);

  /// Attaches, as master, to a fresh block that nobody else can find until `publish`.
  /// False when there is no memory for it.
  bool prepare(const std::string &name, uint64_t len);
  /// Makes the name lead to this handle's block, in one step. Holders of the block it displaces
  /// keep that one, and the last of them frees it.
  void publish();
  /// `prepare` and `publish`.
  bool replace(const std::string &name, uint64_t len);

  /// Lets go. Only a master that is the last holder removes the page; otherwise it stays registered.
  void close();
  void unmap() { close(); }
  /// Removes the name at once (unless it leads to a successor by now) and closes. The other holders
  /// keep the block, and the last of them frees it.
  void retire();
  /// Removes the name but keeps the block. True when no other handle holds it, so that it may be filled again and
  /// published under another `name`.
  bool withdraw();
  /// Retires whatever page the name leads to.
  static void retire(const std::string &name);

  static bool isRegistered(const std::string &name);
  static size_t registeredCount();
  /// Attached, and some page is registered under the name.
  bool exists() const { return entry && isRegistered(name); }
  /// Attached, and the name still leads to this very block.
  bool isCurrent() const;
  /// The handles attached to this block, this one included.
  size_t holderCount() const;
  explicit operator bool() const { return mapped != nullptr; }

  /// Every page carries an event that any holder may raise; being retired or replaced raises it too.
  /// Read `changeCount`, look at the page, then wait with that count: no change in between is missed.
  uint64_t changeCount() const;
  void notifyChange() const;
  /// False after the time limit or a stop, and at once when not attached.
  bool waitForChange(uint64_t seenCount, uint64_t timeoutMs) const;
  /// Tests `condition` now and after each change, within the same limits.
  bool waitUntil(uint64_t timeoutMs, const std::function<bool()> &condition) const;

  std::string name;
  uint64_t len = 0;
  /// Owners set or clear this before closing, to choose whether the page outlives them.
  bool master = false;
  char *mapped = nullptr;

private:
  void reset(std::string newName, uint64_t newLen, bool newMaster);
  bool attachRegistered();
  void attachCreated();
  void hold(std::shared_ptr<InProcPage> page);
  void release(bool retiring);

  std::shared_ptr<InProcPage> entry;
};

} // namespace IPC
