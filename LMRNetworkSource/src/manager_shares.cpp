// The shares that the user adds by URI.
#include "manager.h"

namespace lmr {

NetworkNode *NetworkSourceManager::addShare(const char *uri) {
  // Made before locking, like every node with an item, and null when no share can be made of the
  // URI.
  NodePtr share = makeShare(*this, uri);
  if (!share) return nullptr;
  auto held = lock();
  NetworkSource *source = manualSource();
  if (!source) source = &addSource("manual", LMR_NS_KIND_MANUAL);
  // The address is taken before `notify` gives up the lock, after which another thread may already
  // have removed the share.
  NetworkNode *const added = source->root.children.emplace_back(std::move(share)).get();
  notify(std::move(held));
  return added;
}

NetworkNode *NetworkSourceManager::relink(std::string_view oldUri, const char *newUri) {
  // Declared before the lock, so whatever is left in it is destroyed after the lock is released.
  const NodePtr share = makeShare(*this, newUri);
  const auto held = lock();
  NetworkNode *const node = find(oldUri);
  if (!share || !node) return nullptr;
  replaceChildren(*node, {});
  // Only the contents move over; the node stays where it is, so the host's handle to it remains
  // good.
  node->name = std::move(share->name);
  node->uri = std::move(share->uri);
  node->item = std::move(share->item);
  node->listed = false;
  return node;
}

bool NetworkSourceManager::removeShare(std::string_view uri) {
  auto held = lock();
  NetworkSource *const source = manualSource();
  NodePtr removed = source ? removeChildByURI(source->root, uri) : nullptr;
  if (!removed) return false;
  retire(std::move(removed));
  notify(std::move(held));
  return true;
}

NetworkSource *NetworkSourceManager::manualSource() const {
  for (const auto &source : sources_)
    if (source->kind == LMR_NS_KIND_MANUAL) return source.get();
  return nullptr;
}

} // namespace lmr
