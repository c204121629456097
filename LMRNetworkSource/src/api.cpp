// The C interface: checks the arguments, turns handles into objects, and lets no exception out.
#include "guarded.h"
#include "manager.h"
#include "probe.h"

using namespace lmr;

namespace {

// A handle is the object's own address under another type, so these casts have to mirror the
// `handle` overloads below.
NetworkSourceManager &object(lmr_ns_manager *manager) { return *reinterpret_cast<NetworkSourceManager *>(manager); }
const NetworkSourceManager &object(const lmr_ns_manager *manager) {
  return *reinterpret_cast<const NetworkSourceManager *>(manager);
}
NetworkSource &object(lmr_ns_source *source) { return *reinterpret_cast<NetworkSource *>(source); }
const NetworkSource &object(const lmr_ns_source *source) { return *reinterpret_cast<const NetworkSource *>(source); }
NetworkNode &object(lmr_ns_node *node) { return *reinterpret_cast<NetworkNode *>(node); }
const NetworkNode &object(const lmr_ns_node *node) { return *reinterpret_cast<const NetworkNode *>(node); }

lmr_ns_manager *handle(NetworkSourceManager *manager) { return reinterpret_cast<lmr_ns_manager *>(manager); }
lmr_ns_source *handle(NetworkSource *source) { return reinterpret_cast<lmr_ns_source *>(source); }
lmr_ns_node *handle(NetworkNode *node) { return reinterpret_cast<lmr_ns_node *>(node); }

// These overloads let `inspect` find the lock from any of the three handle types. A source stores
// no owner of its own; it uses the one that `addSource` put into its root.
const NetworkSourceManager &ownerOf(const NetworkSourceManager &manager) { return manager; }
const NetworkSourceManager &ownerOf(const NetworkSource &source) { return *source.root.owner; }
const NetworkSourceManager &ownerOf(const NetworkNode &node) { return *node.owner; }

/// What `reader` finds in the handle's object under the tree's lock.
template <typename Result, typename Handle, typename Reader>
Result inspect(const Handle *subject, Result forNull, Reader reader) {
  // Null has to be answered first, because the lock itself is found through the object.
  if (!subject) return forNull;
  // The lock is recursive, so a walk callback that reads a node gets through here on the thread
  // that already holds it.
  const auto held = ownerOf(object(subject)).lock();
  return static_cast<Result>(reader(object(subject)));
}

template <typename Element>
auto handleAt(const std::vector<std::unique_ptr<Element>> &elements, int index) {
  // `std::ssize` keeps the comparison signed. With 3 elements, the indices 0 to 2 give a handle,
  // while -1 and 3 give null without touching the vector.
  return handle(index >= 0 && index < std::ssize(elements) ? elements[index].get() : nullptr);
}

bool given(const char *text) { return text && *text; }

// Typed nulls, because `guarded` and `inspect` take their result type from this argument; a bare
// `nullptr` would give them a type that cannot hold a handle.
constexpr lmr_ns_manager *kNoManager = nullptr;
constexpr lmr_ns_source *kNoSource = nullptr;
constexpr lmr_ns_node *kNoNode = nullptr;

} // namespace

lmr_ns_manager *lmr_ns_create(void) {
  // Ownership leaves the smart pointer here and ends in `lmr_ns_destroy`. A failed allocation
  // gives NULL.
  return guarded(kNoManager, [] { return handle(std::make_unique<NetworkSourceManager>().release()); });
}

void lmr_ns_destroy(lmr_ns_manager *manager) {
  if (manager) delete &object(manager);
}

int lmr_ns_start(lmr_ns_manager *manager, vlc_object_t *parent) {
  if (!manager) return -1;
  if (!parent) return -2;
  // An exception during the start gives -1 too, the same value as a missing manager.
  return guarded(-1, [&] {
    object(manager).start(*parent);
    return 0;
  });
}

void lmr_ns_stop(lmr_ns_manager *manager) {
  if (manager) object(manager).stop();
}

void lmr_ns_set_on_changed(lmr_ns_manager *manager, lmr_ns_changed_cb callback, void *user) {
  if (manager) object(manager).setOnChanged(callback, user);
}

int lmr_ns_source_count(const lmr_ns_manager *manager) {
  return inspect(manager, 0, [](auto &it) { return it.sources().size(); });
}

lmr_ns_source *lmr_ns_source_at(const lmr_ns_manager *manager, int index) {
  return inspect(manager, kNoSource, [&](auto &it) { return handleAt(it.sources(), index); });
}

// Needs no lock: the name is one of the string literals passed to `addSource`, so it does not
// change and outlives the source.
const char *lmr_ns_source_name(const lmr_ns_source *source) { return source ? object(source).name : ""; }

lmr_ns_kind_e lmr_ns_source_kind(const lmr_ns_source *source) {
  return source ? object(source).kind : LMR_NS_KIND_BONJOUR;
}

int lmr_ns_source_active(const lmr_ns_source *source) {
  return inspect(source, 0, [](auto &it) { return it.active(); });
}

// The root is a member of the source, so its address is fixed and lasts exactly as long as the
// source does.
lmr_ns_node *lmr_ns_source_root(lmr_ns_source *source) { return source ? handle(&object(source).root) : nullptr; }

int lmr_ns_node_children(const lmr_ns_node *node) {
  return inspect(node, 0, [](auto &it) { return it.children.size(); });
}

lmr_ns_node *lmr_ns_node_child(const lmr_ns_node *node, int index) {
  return inspect(node, kNoNode, [&](auto &it) { return handleAt(it.children, index); });
}

const char *lmr_ns_node_name(const lmr_ns_node *node) {
  // The pointer is used after the lock is gone. It stays good because a node that leaves the tree
  // is retired rather than deleted at once; `relink`, which replaces the string itself, is the
  // exception.
  return inspect(node, "", [](auto &it) { return it.name.c_str(); });
}

const char *lmr_ns_node_uri(const lmr_ns_node *node) {
  return inspect(node, "", [](auto &it) { return it.uri.c_str(); });
}

int lmr_ns_node_is_directory(const lmr_ns_node *node) { return node && object(node).is_directory; }

int lmr_ns_node_browse(lmr_ns_manager *manager, lmr_ns_node *node) {
  if (!manager || !node) return -1;
  // `browse` compares the node's owner with this manager, so a node of another manager gives -1.
  return guarded(-1, [&] { return object(manager).browse(object(node)); });
}

int lmr_ns_browse_uri(lmr_ns_manager *manager, const char *uri) {
  if (!manager || !given(uri)) return -1;
  return guarded(-1, [&] { return object(manager).browse(uri); });
}

const char *lmr_ns_last_error(lmr_ns_manager *manager) {
  // `lastError` returns a temporary, so its text needs a home that outlasts this call. One copy
  // for each thread keeps two callers from overwriting each other's text.
  thread_local std::string copy;
  // Without this, a null manager or a failed copy would return the text of the previous call.
  copy.clear();
  if (manager) guarded([&] { copy = object(manager).lastError(); });
  return copy.c_str();
}

lmr_ns_node *lmr_ns_manual_add(lmr_ns_manager *manager, const char *uri) {
  if (!manager || !given(uri)) return nullptr;
  return guarded(kNoNode, [&] { return handle(object(manager).addShare(uri)); });
}

lmr_ns_node *lmr_ns_manual_relink(lmr_ns_manager *manager, const char *old_uri, const char *new_uri) {
  if (!manager || !given(old_uri) || !given(new_uri)) return nullptr;
  return guarded(kNoNode, [&] { return handle(object(manager).relink(old_uri, new_uri)); });
}

int lmr_ns_manual_remove(lmr_ns_manager *manager, const char *uri) {
  if (!manager || !given(uri)) return -1;
  // -1 stands both for a share that was not found and for an exception.
  return guarded(-1, [&] { return object(manager).removeShare(uri) ? 0 : -1; });
}

void lmr_ns_walk(lmr_ns_manager *manager, lmr_ns_walk_cb callback, void *user) {
  if (manager && callback) object(manager).walk(callback, user);
}

int lmr_ns_probe_tcp(const char *host, int port, int timeout_ms) {
  if (!given(host)) return -1;
  return guarded(-1, [&] { return probeTcp(host, port, timeout_ms) ? 0 : -1; });
}
