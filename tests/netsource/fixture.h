// A manager on the real libVLC, in a private network, whose source "bonjour" says what the test tells it to.
#pragma once

#include "item_ref.h"
#include "lmr_network_source.h"
#include "support/log.h"
#include "support/network.h"

#include <atomic>
#include <gmock/gmock.h>

struct libvlc_instance_t;

namespace Testing {

class Vlc {
public:
  Vlc();
  vlc_object_t *object() const { return *reinterpret_cast<vlc_object_t **>(instance_.get()); }
  void log(int type, const std::string &message) const;

private:
  std::shared_ptr<libvlc_instance_t> instance_;
};

struct ScriptedModule {
  void add(input_item_t *item, const char *category = nullptr, input_item_t *parent = nullptr) const {
    sd->owner.item_added(sd, parent, item, category);
  }
  void remove(input_item_t *item) const { sd->owner.item_removed(sd, item); }

  services_discovery_t *sd = nullptr;
  /// Run inside `vlc_sd_Create` and `vlc_sd_Destroy`.
  std::function<void()> onOpen, onClose;
};
inline ScriptedModule bonjour;

lmr::ItemHold makeItem(const char *name, const std::string &uri = "test://", int type = ITEM_TYPE_DIRECTORY);

class NetSource : public testing::Test {
protected:
  NetSource();
  ~NetSource() override;

  void start() { ASSERT_EQ(lmr_ns_start(manager, vlc.object()), 0); }
  lmr_ns_node *root(int source) const { return lmr_ns_source_root(lmr_ns_source_at(manager, source)); }
  /// The nodes of one kind of source as a walk sees them, a line each: a blank for each level below the first, the
  /// name, "/" for a directory and "*" when it is listed.
  std::vector<std::string> outline(lmr_ns_kind_e kind) const;
  /// Makes empty files in `folder`, and gives its URI.
  std::string shareOf(const std::vector<std::string> &files) const;

  struct PrivateNetwork {
    PrivateNetwork();
  } network;
  TempDir folder;
  Vlc vlc;
  lmr_ns_manager *manager = lmr_ns_create();
  std::atomic<int> changes = 0;
};

/// The first child of that name, or null.
lmr_ns_node *childNamed(lmr_ns_node *node, std::string_view name);

} // namespace Testing
