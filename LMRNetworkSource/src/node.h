// The tree that the host sees: sources, their nodes, and how nodes are made from libVLC's items and found again.
#pragma once

#include "item_ref.h"
#include "lmr_network_source.h"

#include <string>
#include <string_view>
#include <vector>

namespace lmr {

class NetworkSourceManager;
struct NetworkNode;

/// By pointer, so that a handle survives changes among its siblings.
using NodePtr = std::unique_ptr<NetworkNode>;
using Nodes = std::vector<NodePtr>;

/// Once it is in the tree, guarded by its owner's lock.
struct NetworkNode {
  NetworkSourceManager *owner = nullptr;
  std::string name;
  std::string uri;
  bool is_directory = false;
  /// Its own entries have arrived since its latest browse began.
  bool listed = false;
  /// Empty for roots, category folders and nodes that have left the tree.
  ItemRef item;
  Nodes children;

  bool browsable() const { return is_directory && item.get(); }
};

struct NetworkSource {
  const char *name;
  lmr_ns_kind_e kind;
  NetworkNode root;

  bool active() const { return !root.children.empty(); }
};

/// These three make item references, so the owner's lock must not be held.
NodePtr makeNode(NetworkSourceManager &owner, input_item_t &item);
/// The directories and playable files among the entries of `tree`, with their own entries.
Nodes makeEntries(NetworkSourceManager &owner, const input_item_node_t &tree);
/// A directory for a URI that the user typed; null when libVLC cannot make the item.
NodePtr makeShare(NetworkSourceManager &owner, const char *uri);

/// The first match, `node` included, a parent before its children.
NetworkNode *findNodeByItem(NetworkNode &node, const input_item_t &item);
NetworkNode *findNodeByURI(NetworkNode &node, std::string_view uri);
/// Takes the first match below `node` out of the tree; null when there is none.
NodePtr removeNodeByItem(NetworkNode &node, const input_item_t &item);
NodePtr removeChildByURI(NetworkNode &node, std::string_view uri);

/// The first direct child of that name, be it a folder or not.
NetworkNode *findChildByName(NetworkNode &node, std::string_view name);
/// The same, or a new folder when there is none.
NetworkNode &categoryFolder(NetworkNode &node, std::string_view name);

/// Lets go of the items of `node` and of all below it.
void releaseItems(NetworkNode &node);

} // namespace lmr
