// The manager's sources, and the changes that reach them from libVLC.
#include "manager.h"

#include "guarded.h"
#include "platform.h"

namespace lmr {

namespace {

struct Discovery {
  const char *name;
  lmr_ns_kind_e kind;
};
// This order is also the order of the sources in the tree, and so of their indices and of each
// search.
constexpr Discovery sd_names[] = {
    {"upnp", LMR_NS_KIND_UPNP}, {"bonjour", LMR_NS_KIND_BONJOUR}, {"sap", LMR_NS_KIND_SAP}};

void lmr_sd_item_added(services_discovery_t *sd, input_item_t *parent, input_item_t *item, const char *category) {
  // `sys` is the source that `startModule` passed in. It has to outlive the module, which is why
  // `stop` destroys the modules first.
  if (auto *source = static_cast<NetworkSource *>(sd->owner.sys))
    guarded([&] { source->root.owner->handleItemAdded(*source, parent, item, category); });
}

void lmr_sd_item_removed(services_discovery_t *sd, input_item_t *item) {
  if (auto *source = static_cast<NetworkSource *>(sd->owner.sys))
    guarded([&] { source->root.owner->handleItemRemoved(*source, item); });
}

/// Null when the module is missing or cannot run.
services_discovery_t *startModule(vlc_object_t &parent, NetworkSource &source) {
  const services_discovery_owner_t owner{&source, lmr_sd_item_added, lmr_sd_item_removed};
  return vlc_sd_Create(&parent, source.kind == LMR_NS_KIND_BONJOUR ? bonjourModule() : source.name, &owner);
}

/// False when the callback asked to stop.
bool walkNode(const NetworkNode &node, lmr_ns_kind_e kind, int depth, lmr_ns_walk_cb callback, void *user) {
  // The node itself is not reported, only what lies below it. `walk` reports the source at depth 0
  // and starts here with depth 1, and a false result ends every level above.
  for (const NodePtr &child : node.children) {
    if (callback(child->name.c_str(), child->uri.c_str(), child->is_directory, kind, depth, child->listed, user))
      return false;
    if (!walkNode(*child, kind, depth + 1, callback, user)) return false;
  }
  return true;
}

} // namespace

NetworkSourceManager::~NetworkSourceManager() {
  log_.attach(nullptr);
  stop();
  // Has to follow `stop`, which drops the item references. A delivery that had already begun still
  // uses the mutex and the tree, so the members must not go before it ends.
  awaitDeliveries();
}

void NetworkSourceManager::start(vlc_object_t &parent) {
  stop();
  log_.attach(parent.obj.libvlc);

  std::vector<NetworkSource *> added;
  auto held = lock();
  parent_ = &parent;
  for (const auto &[name, kind] : sd_names) added.push_back(&addSource(name, kind));
  // The modules start without the lock, since they may report items from threads that need it. The
  // pointers in `added` stay good even if `sources_` grows meanwhile, because each source is
  // allocated separately.
  held.unlock();

  // With the space reserved, storing a module cannot fail and leave it running with nobody to
  // destroy it.
  modules_.reserve(added.size());
  for (NetworkSource *source : added)
    if (services_discovery_t *module = startModule(parent, *source)) modules_.push_back(module);
}

void NetworkSourceManager::stop() {
  // Done before taking the lock, because a module's thread may be waiting for it in a callback.
  // Emptying the list first makes a second `stop` harmless.
  for (services_discovery_t *module : std::exchange(modules_, {})) vlc_sd_Destroy(module);

  const auto held = lock();
  for (auto &source : std::exchange(sources_, {})) {
    releaseItems(source->root);
    // Guarded one by one, so a failure to keep one source does not leave the items of the next
    // ones unreleased.
    guarded([&] { retired_.keep(std::move(source)); });
  }
}

void NetworkSourceManager::setOnChanged(lmr_ns_changed_cb callback, void *user) {
  // Both values change under one lock, so `notify` cannot pair a new callback with the old user
  // pointer.
  const auto held = lock();
  onChanged_ = callback;
  onChangedUser_ = user;
}

void NetworkSourceManager::walk(lmr_ns_walk_cb callback, void *user) const {
  const auto held = lock();
  for (const auto &source : sources_) {
    if (callback(source->name, "", 1, source->kind, 0, 0, user)) return;
    if (!walkNode(source->root, source->kind, 1, callback, user)) return;
  }
}

void NetworkSourceManager::handleItemAdded(NetworkSource &source, const input_item_t *parent, input_item_t *item,
                                           const char *category) {
  // Built before locking, because making an `ItemRef` may wait for a delivery that needs this
  // lock.
  NodePtr node = item ? makeNode(*this, *item) : nullptr;
  auto held = lock();
  if (node) {
    // An item whose parent is not in the tree goes under the root. With no parent and the category
    // "Music", it lands in the folder "Music" of the root.
    NetworkNode *place = parent ? findNodeByItem(source.root, *parent) : nullptr;
    if (!place) place = &source.root;
    if (category && *category) place = &categoryFolder(*place, category);
    place->children.push_back(std::move(node));
  }
  notify(std::move(held));
}

void NetworkSourceManager::handleItemRemoved(NetworkSource &source, const input_item_t *item) {
  auto held = lock();
  if (NodePtr removed = item ? removeNodeByItem(source.root, *item) : nullptr) retire(std::move(removed));
  notify(std::move(held));
}

void NetworkSourceManager::handleSubItemTree(const input_item_node_t &tree) {
  Nodes entries = makeEntries(*this, tree);
  auto held = lock();
  // The node may have left the tree since the read began; its entries are then dropped.
  if (NetworkNode *node = tree.p_item ? find(*tree.p_item) : nullptr) {
    replaceChildren(*node, std::move(entries));
    // Set for an empty directory too, which lets `browse` tell 0 children from a failed read.
    node->listed = true;
  }
  notify(std::move(held));
}

void NetworkSourceManager::notify(std::unique_lock<std::recursive_mutex> held) const {
  // Copied under the lock and called after it is released. The lock is recursive, so callers must
  // hold it just once, or this `unlock` would not free it.
  const lmr_ns_changed_cb callback = onChanged_;
  void *const user = onChangedUser_;
  held.unlock();
  if (callback) callback(user);
}

NetworkSource &NetworkSourceManager::addSource(const char *name, lmr_ns_kind_e kind) {
  return *sources_.emplace_back(std::make_unique<NetworkSource>(NetworkSource{name, kind, {.owner = this}}));
}

NetworkNode *NetworkSourceManager::find(const input_item_t &item) const {
  for (const auto &source : sources_)
    if (NetworkNode *node = findNodeByItem(source->root, item)) return node;
  return nullptr;
}

NetworkNode *NetworkSourceManager::find(std::string_view uri) const {
  for (const auto &source : sources_)
    if (NetworkNode *node = findNodeByURI(source->root, uri)) return node;
  return nullptr;
}

void NetworkSourceManager::replaceChildren(NetworkNode &node, Nodes children) {
  // The new children are in place before the former ones are retired.
  for (NodePtr &former : std::exchange(node.children, std::move(children))) retire(std::move(former));
}

void NetworkSourceManager::retire(NodePtr node) {
  // A retired node keeps its text but not its item, so it no longer counts as a listener's
  // reference.
  releaseItems(*node);
  retired_.keep(std::move(node));
}

} // namespace lmr
