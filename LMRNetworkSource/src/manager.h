// The owner of the sources: runs libVLC's discovery modules, merges what they report, and reads directories.
//
// One recursive lock guards the sources and all their nodes. libVLC calls in while holding locks of its own, so the
// lock is released around everything that may wait for those: starting and stopping a module, reading an item, making
// an `ItemRef`, setting the log hook, and the host's change callback.
#pragma once

#include "log_hook.h"
#include "node.h"
#include "retired.h"

namespace lmr {

class NetworkSourceManager final : public ItemListener {
public:
  using Sources = std::vector<std::unique_ptr<NetworkSource>>;

  ~NetworkSourceManager();

  void start(vlc_object_t &parent);
  void stop();
  void setOnChanged(lmr_ns_changed_cb callback, void *user);
  std::string lastError() const { return log_.errors(); }

  /// To be held while reading `sources` or a node.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }
  const Sources &sources() const { return sources_; }
  void walk(lmr_ns_walk_cb callback, void *user) const;

  /// The number of children, or -1.
  int browse(NetworkNode &node);
  int browse(std::string_view uri);

  NetworkNode *addShare(const char *uri);
  NetworkNode *relink(std::string_view oldUri, const char *newUri);
  bool removeShare(std::string_view uri);

  void handleItemAdded(NetworkSource &source, const input_item_t *parent, input_item_t *item, const char *category);
  void handleItemRemoved(NetworkSource &source, const input_item_t *item);
  void handleSubItemTree(const input_item_node_t &tree) override;

private:
  /// Releases the lock and tells the host.
  void notify(std::unique_lock<std::recursive_mutex> held) const;

  /// The rest need the lock.
  NetworkSource &addSource(const char *name, lmr_ns_kind_e kind);
  NetworkSource *manualSource() const;
  NetworkNode *find(const input_item_t &item) const;
  NetworkNode *find(std::string_view uri) const;
  NetworkNode *findBrowsable(std::string_view uri) const;
  void replaceChildren(NetworkNode &node, Nodes children);
  void retire(NodePtr node);

  mutable std::recursive_mutex mutex_;
  Sources sources_;
  Retired retired_;
  vlc_object_t *parent_ = nullptr;
  lmr_ns_changed_cb onChanged_ = nullptr;
  void *onChangedUser_ = nullptr;

  /// Not under the lock; changed only by `start` and `stop`.
  std::vector<services_discovery_t *> modules_;
  LogHook log_;
};

} // namespace lmr
