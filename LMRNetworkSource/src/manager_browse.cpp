// Reading a directory. The tree may change in any way during the read, so the node is looked up again after it.
#include "credentials.h"
#include "manager.h"

namespace lmr {

namespace {

/// Gives the item to read.
ItemHold beginBrowse(NetworkNode &node) {
  node.listed = false;
  return ItemHold(input_item_Hold(node.item.get()));
}

/// libVLC reports success even for an item that it could not open; only the arrival of the entries tells.
int browseResult(const NetworkNode *node) {
  return node && node->listed ? static_cast<int>(node->children.size()) : -1;
}

} // namespace

int NetworkSourceManager::browse(NetworkNode &node) {
  auto held = lock();
  vlc_object_t *const parent = parent_;
  if (node.owner != this || !node.browsable() || !parent) return -1;
  log_.clearErrors();
  const ItemHold item = beginBrowse(node);
  // Of the nodes of an item that was reported twice, the first receives the entries.
  if (NetworkNode *first = find(*item)) first->listed = false;
  held.unlock();

  input_Read(parent, item.get());

  held.lock();
  return browseResult(find(*item));
}

int NetworkSourceManager::browse(std::string_view uri) {
  const std::string shown = stripUserinfo(uri);
  log_.clearErrors();
  auto held = lock();
  vlc_object_t *const parent = parent_;
  NetworkNode *node = findBrowsable(uri);
  const ItemHold item = node ? beginBrowse(*node) : nullptr;
  held.unlock();
  if (!item) std::fprintf(stderr, "[core] browse_uri: node NOT FOUND uri=%s\n", shown.c_str());
  if (!item || !parent) return -1;

  const int status = input_Read(parent, item.get());
  std::fprintf(stderr, "[core] browse_uri: input_Read rc=%d uri=%s\n", status, shown.c_str());

  held.lock();
  node = find(uri);
  if (node && !node->listed) std::fprintf(stderr, "[core] browse_uri: found but listed=FALSE uri=%s\n", shown.c_str());
  return browseResult(node);
}

NetworkNode *NetworkSourceManager::findBrowsable(std::string_view uri) const {
  for (const auto &source : sources_)
    if (NetworkNode *node = findNodeByURI(source->root, uri); node && node->browsable()) return node;
  return nullptr;
}

} // namespace lmr
