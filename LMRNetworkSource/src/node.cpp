/*
 * Builds the nodes of the tree from libVLC's input items, and finds nodes in it or takes them out
 * again. A node is first filled with copies of its item's URI, name and type and gets its
 * reference to the item last; listings, single items and typed shares all go that way. The
 * searches run depth first through the children and take no lock themselves, so the caller must
 * hold the owner's lock for a tree that others can see.
 */
#include "node.h"

#include "credentials.h"
#include "manager.h"
#include "playable.h"

#include <algorithm>
#include <span>

namespace lmr {

namespace {

/// To read an item is to play it, so a share that turns out to be a film or a stream is silenced and cut short.
constexpr const char *kShareOptions[] = {"no-interact", "no-audio", "no-video", "no-spu", "stop-time=0.1"};

/// A node that does not refer to its item yet.
NodePtr describe(NetworkSourceManager &owner, input_item_t &item) {
  using Text = std::unique_ptr<char, decltype(&std::free)>;
  // The getters lock the item themselves and return copies to be freed, so both are called before
  // the lock is taken below.
  const Text uri(input_item_GetURI(&item), std::free), name(input_item_GetName(&item), std::free);
  vlc_mutex_lock(&item.lock);
  const int type = item.i_type;
  vlc_mutex_unlock(&item.lock);

  auto node = std::make_unique<NetworkNode>();
  node->owner = &owner;
  node->uri = uri ? uri.get() : "";
  // Only a missing name falls back to the URI; an empty one stays empty.
  node->name = name ? name.get() : node->uri;
  node->is_directory = type == ITEM_TYPE_DIRECTORY || type == ITEM_TYPE_NODE;
  return node;
}

template <typename Predicate>
NetworkNode *findNode(NetworkNode &node, const Predicate &matches) {
  if (matches(node)) return &node;
  for (const NodePtr &child : node.children)
    if (NetworkNode *found = findNode(*child, matches)) return found;
  return nullptr;
}

NodePtr take(Nodes &nodes, Nodes::iterator position) {
  // Moved out first, because erase would destroy the node with all below it. The erase also
  // invalidates the caller's iterators, so both removals return at once.
  NodePtr taken = std::move(*position);
  nodes.erase(position);
  return taken;
}

} // namespace

NodePtr makeNode(NetworkSourceManager &owner, input_item_t &item) {
  NodePtr node = describe(owner, item);
  node->item = ItemRef(item, owner);
  return node;
}

Nodes makeEntries(NetworkSourceManager &owner, const input_item_node_t &tree) {
  Nodes nodes;
  for (const input_item_node_t *entry : std::span(tree.pp_children, tree.i_children)) {
    if (!entry || !entry->p_item) continue;
    NodePtr node = describe(owner, *entry->p_item);
    // Comes before the reference is made, so that a rejected entry costs none. Its own entries are
    // dropped with it.
    if (!node->is_directory && !isPlayableEntry(node->name, node->uri)) continue;
    node->item = ItemRef(*entry->p_item, owner);
    node->children = makeEntries(owner, *entry);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

NodePtr makeShare(NetworkSourceManager &owner, const char *uri) {
  // The item keeps the URI as typed; only its name goes through stripUserinfo.
  const ItemHold item(input_item_NewExt(uri, stripUserinfo(uri).c_str(), -1, ITEM_TYPE_DIRECTORY, ITEM_NET));
  if (!item) return nullptr;
  for (const char *option : kShareOptions) input_item_AddOption(item.get(), option, VLC_INPUT_OPTION_TRUSTED);
  return makeNode(owner, *item);
}

NetworkNode *findNodeByItem(NetworkNode &node, const input_item_t &item) {
  return findNode(node, [&](const NetworkNode &candidate) { return candidate.item.get() == &item; });
}

NetworkNode *findNodeByURI(NetworkNode &node, std::string_view uri) {
  return findNode(node, [&](const NetworkNode &candidate) { return candidate.uri == uri; });
}

NodePtr removeNodeByItem(NetworkNode &node, const input_item_t &item) {
  for (auto child = node.children.begin(); child != node.children.end(); ++child) {
    if ((*child)->item.get() == &item) return take(node.children, child);
    if (NodePtr removed = removeNodeByItem(**child, item)) return removed;
  }
  return nullptr;
}

NodePtr removeChildByURI(NetworkNode &node, std::string_view uri) {
  const auto child = std::ranges::find(node.children, uri, &NetworkNode::uri);
  return child == node.children.end() ? nullptr : take(node.children, child);
}

NetworkNode *findChildByName(NetworkNode &node, std::string_view name) {
  const auto child = std::ranges::find(node.children, name, &NetworkNode::name);
  return child == node.children.end() ? nullptr : child->get();
}

NetworkNode &categoryFolder(NetworkNode &node, std::string_view name) {
  if (NetworkNode *child = findChildByName(node, name)) return *child;
  // The result stays valid when later siblings make the vector grow, since that moves pointers and
  // not nodes. Without an item the new folder is not browsable.
  return *node.children.emplace_back(
      std::make_unique<NetworkNode>(NetworkNode{.owner = node.owner, .name = std::string(name), .is_directory = true}));
}

void releaseItems(NetworkNode &node) {
  // Name, URI and children stay, so a handle to a released node can still be read.
  node.item = {};
  for (const NodePtr &child : node.children) releaseItems(*child);
}

} // namespace lmr
