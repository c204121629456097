#include "netsource/fixture.h"

#include "support/paths.h"

#include <vlc/vlc.h>

extern "C" {

int scriptedOpen(vlc_object_t *module) {
  Testing::bonjour.sd = reinterpret_cast<services_discovery_t *>(module);
  if (Testing::bonjour.onOpen) Testing::bonjour.onOpen();
  return VLC_SUCCESS;
}

void scriptedClose(vlc_object_t *) {
  if (Testing::bonjour.onClose) Testing::bonjour.onClose();
}
}

namespace Testing {

Vlc::Vlc() {
  setenv("VLC_PLUGIN_PATH", buildPath("tests/scripted_plugins").c_str(), 1);
  // After a refused password libVLC would wait for the desktop's key ring. The rest only save time.
  const char *options[] = {"--keystore=none", "--no-sub-autodetect-file", "--no-lua"};
  instance_ = {libvlc_new(std::size(options), options), libvlc_release};
}

void Vlc::log(int type, const std::string &message) const {
  vlc_Log(object(), type, "test", nullptr, 0, nullptr, "%s", message.c_str());
}

lmr::ItemHold makeItem(const char *name, const std::string &uri, int type) {
  return lmr::ItemHold(input_item_NewExt(uri.c_str(), name, -1, type, ITEM_NET));
}

NetSource::PrivateNetwork::PrivateNetwork() {
  enterPrivateNetwork();
  // libupnp gives up when it meets an IPv6 address that is still being checked for duplicates.
  for (const char *link : {"lan0", "lan1"}) {
    outputOf({"ip", "link", "set", link, "addrgenmode", "none"});
    outputOf({"ip", "-6", "address", "flush", "dev", link});
  }
}

NetSource::NetSource() {
  const auto count = [](void *counter) { ++*static_cast<std::atomic<int> *>(counter); };
  lmr_ns_set_on_changed(manager, count, &changes);
}

NetSource::~NetSource() {
  bonjour = {};
  lmr_ns_destroy(manager);
}

std::vector<std::string> NetSource::outline(lmr_ns_kind_e kind) const {
  struct Outline {
    lmr_ns_kind_e kind;
    std::vector<std::string> lines;
  } outline{kind};
  const auto visit = [](const char *name, const char *, int isDir, lmr_ns_kind_e kind, int depth, int listed,
                        void *to) {
    if (auto &outline = *static_cast<Outline *>(to); kind == outline.kind && depth > 0)
      outline.lines.push_back(std::string(depth - 1, ' ') + name + (isDir ? "/" : "") + (listed ? "*" : ""));
    return 0;
  };
  lmr_ns_walk(manager, visit, &outline);
  return outline.lines;
}

std::string NetSource::shareOf(const std::vector<std::string> &files) const {
  for (const std::string &file : files) writeFile(folder / file, "");
  return "file://" + folder.path();
}

lmr_ns_node *childNamed(lmr_ns_node *node, std::string_view name) {
  for (int index = 0; lmr_ns_node *child = lmr_ns_node_child(node, index); ++index)
    if (lmr_ns_node_name(child) == name) return child;
  return nullptr;
}

} // namespace Testing
