// A reference to one of libVLC's items that also listens for its entries, whoever reads it.
//
// libVLC holds an item's event lock while it delivers the entries, which here includes taking the tree's lock and
// calling the host. To detach a handler is to wait for all of that, so handlers are disarmed instead: each carries a
// number that stops meaning anything when the listener's last reference to the item goes.
#pragma once

#include "vlc_core.h"

#include <memory>
#include <utility>

namespace lmr {

class ItemListener {
public:
  /// `tree.p_item` was read. Called on the reading thread, once however many references the listener has to it.
  virtual void handleSubItemTree(const input_item_node_t &tree) = 0;

protected:
  ~ItemListener() = default;
  /// Once the listener has dropped its references: waits for the calls that had already begun.
  void awaitDeliveries() const;
};

class ItemRef {
public:
  ItemRef() = default;
  /// Holds the item. May wait for a delivery, so the caller must have no lock that the listener takes.
  ItemRef(input_item_t &item, ItemListener &listener);
  ItemRef(ItemRef &&other) noexcept { *this = std::move(other); }
  ItemRef &operator=(ItemRef &&other) noexcept {
    std::swap(item_, other.item_);
    std::swap(listener_, other.listener_);
    return *this;
  }
  /// Never waits for a delivery.
  ~ItemRef();

  input_item_t *get() const { return item_; }

private:
  input_item_t *item_ = nullptr;
  ItemListener *listener_ = nullptr;
};

struct ItemRelease {
  void operator()(input_item_t *item) const { input_item_Release(item); }
};
/// One count of an item, without listening.
using ItemHold = std::unique_ptr<input_item_t, ItemRelease>;

} // namespace lmr
