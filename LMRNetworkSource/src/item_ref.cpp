/*
 * Passes the entries of an item to its listener through a single armed handler, however many
 * references the listener has to that item. `arm` and `disarm` count the references in a registry
 * shared by the whole process. libVLC gets a number instead of a pointer, and `deliver` looks it
 * up at each event, so a handler left attached does nothing once disarmed. A listener that is
 * going away must drop its references before it calls `awaitDeliveries`.
 */
#include "item_ref.h"

#include "guarded.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace lmr {

namespace {

struct Handler {
  uintptr_t number = 0;
  size_t references = 0;
};

/// The armed handlers of the process.
struct Registry {
  std::mutex mutex;
  std::map<std::pair<const input_item_t *, const ItemListener *>, Handler> handlers;
  std::map<uintptr_t, ItemListener *> listeners;
  // Counts up from 1 without reuse, so 0 is free to mean "already attached" and a stale handler
  // cannot match a later listener.
  uintptr_t lastNumber = 0;
  /// A listener for each call that is under way.
  std::multiset<const ItemListener *> busy;
  std::condition_variable delivered;
};

/// Never destroyed: libVLC's threads may outlive `main`.
Registry &registry() {
  static Registry *const instance = std::make_unique<Registry>().release();
  return *instance;
}

/// Counts a reference. The number for the handler to attach, or 0 when the item has one.
uintptr_t arm(const input_item_t *item, ItemListener *listener) {
  Registry &all = registry();
  const std::lock_guard lock(all.mutex);
  Handler &handler = all.handlers[{item, listener}];
  const bool first = handler.references == 0;
  if (first) all.listeners.emplace(handler.number = ++all.lastNumber, listener);
  ++handler.references;
  return first ? handler.number : 0;
}

void disarm(const input_item_t *item, const ItemListener *listener) {
  Registry &all = registry();
  const std::lock_guard lock(all.mutex);
  const auto handler = all.handlers.find({item, listener});
  // Relies on an earlier `arm` for the same pair; there is no check for a missing entry.
  if (--handler->second.references > 0) return;
  all.listeners.erase(handler->second.number);
  all.handlers.erase(handler);
}

void deliver(uintptr_t number, const input_item_node_t &tree) {
  Registry &all = registry();
  std::unique_lock lock(all.mutex);
  const auto armed = all.listeners.find(number);
  if (armed == all.listeners.end()) return;
  ItemListener *const listener = armed->second;
  // Entered under the same lock as the lookup, so `awaitDeliveries` cannot slip in between and
  // miss this call.
  const auto call = all.busy.insert(listener);
  lock.unlock();
  // The registry is unlocked here because the listener may make or drop an `ItemRef`, which takes
  // the same mutex.
  guarded([&] { listener->handleSubItemTree(tree); });
  lock.lock();
  all.busy.erase(call);
  all.delivered.notify_all();
}

void on_subitem_tree(const vlc_event_t *event, void *number) {
  if (const input_item_node_t *tree = event->u.input_item_subitem_tree_added.p_root)
    guarded([&] { deliver(reinterpret_cast<uintptr_t>(number), *tree); });
}

} // namespace

void ItemListener::awaitDeliveries() const {
  Registry &all = registry();
  std::unique_lock lock(all.mutex);
  all.delivered.wait(lock, [&] { return !all.busy.contains(this); });
}

ItemRef::ItemRef(input_item_t &item, ItemListener &listener) : item_(&item), listener_(&listener) {
  if (const uintptr_t number = arm(item_, listener_))
    vlc_event_attach(&item.event_manager, vlc_InputItemSubItemTreeAdded, on_subitem_tree,
                     reinterpret_cast<void *>(number));
  input_item_Hold(item_);
}

ItemRef::~ItemRef() {
  if (!item_) return;
  // Comes before the release, since the item's address is part of the key and could be reused once
  // the item is freed.
  disarm(item_, listener_);
  input_item_Release(item_);
}

} // namespace lmr
