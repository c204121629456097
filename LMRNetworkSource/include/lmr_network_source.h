/* libLMRNetworkSource: the media servers and shares of the local network, as a tree that is read on demand.
 *
 * Any thread may call any function, with two limits: lmr_ns_start and lmr_ns_stop are called by one thread at a time,
 * and nothing else may be using a manager during lmr_ns_destroy.
 *
 * Sources and nodes belong to their manager. A handle, and the text read from it, last while the object is in the
 * tree. After it has left, it stays readable for a minute (or until lmr_ns_destroy), so that a change made by another
 * thread cannot pull it away between two calls. Read the tree anew after each change callback.
 *
 * A NULL handle, or an index out of range, gives "", 0 or NULL unless the function says otherwise.
 */
#ifndef LMR_NETWORK_SOURCE_H
#define LMR_NETWORK_SOURCE_H

#ifdef __cplusplus
extern "C" {
#endif

struct vlc_object_t;

typedef struct lmr_ns_manager lmr_ns_manager;
typedef struct lmr_ns_source lmr_ns_source;
typedef struct lmr_ns_node lmr_ns_node;

typedef enum lmr_ns_kind_e {
  LMR_NS_KIND_UPNP = 0,
  LMR_NS_KIND_SAP = 5,
  LMR_NS_KIND_MANUAL = 7,
  LMR_NS_KIND_BONJOUR = 8
} lmr_ns_kind_e;

/* The tree may have changed. Runs on the thread that made the change, which may be one of libVLC's or one that is
 * inside lmr_ns_start or lmr_ns_stop. It must not start, stop or destroy the manager. */
typedef void (*lmr_ns_changed_cb)(void *user);
/* One source (depth 0, empty uri) or node; a result other than 0 ends the walk. The tree is locked meanwhile: the
 * callback may read sources and nodes, but must not browse, change the tree, or wait for a thread that uses it. */
typedef int (*lmr_ns_walk_cb)(const char *name, const char *uri, int is_dir, lmr_ns_kind_e kind, int depth, int listed,
                              void *user);

lmr_ns_manager *lmr_ns_create(void);
/* Also removes the log hook of the libVLC instance. */
void lmr_ns_destroy(lmr_ns_manager *manager);

/* Stops, takes over the log of the libVLC instance that `parent` belongs to, and starts the sources "upnp", "bonjour"
 * and "sap". `parent` must live until the manager is destroyed or has been started on another.
 * 0, even when a source cannot run; -1 without a manager; -2 without a parent. */
int lmr_ns_start(lmr_ns_manager *manager, struct vlc_object_t *parent);
/* Drops every source, the manual shares too. */
void lmr_ns_stop(lmr_ns_manager *manager);
/* NULL switches the callback off; a call that another thread has begun is not waited for. */
void lmr_ns_set_on_changed(lmr_ns_manager *manager, lmr_ns_changed_cb callback, void *user);

int lmr_ns_source_count(const lmr_ns_manager *manager);
lmr_ns_source *lmr_ns_source_at(const lmr_ns_manager *manager, int index);
const char *lmr_ns_source_name(const lmr_ns_source *source);
/* LMR_NS_KIND_BONJOUR for NULL. */
lmr_ns_kind_e lmr_ns_source_kind(const lmr_ns_source *source);
/* 1 while the root has a child. */
int lmr_ns_source_active(const lmr_ns_source *source);
lmr_ns_node *lmr_ns_source_root(lmr_ns_source *source);

int lmr_ns_node_children(const lmr_ns_node *node);
lmr_ns_node *lmr_ns_node_child(const lmr_ns_node *node, int index);
const char *lmr_ns_node_name(const lmr_ns_node *node);
/* Empty for roots and category folders. A manual share's includes its user name and password. */
const char *lmr_ns_node_uri(const lmr_ns_node *node);
int lmr_ns_node_is_directory(const lmr_ns_node *node);

/* Reads a directory, blocking meanwhile, and replaces its children by the directories and playable files in it.
 * Their number, or -1. */
int lmr_ns_node_browse(lmr_ns_manager *manager, lmr_ns_node *node);
/* The same for the directory that has exactly this URI. */
int lmr_ns_browse_uri(lmr_ns_manager *manager, const char *uri);
/* libVLC's errors since the latest browse began, joined by " | ", without passwords; the newest 16 KiB of them.
 * Lasts until the calling thread's next call of this function. */
const char *lmr_ns_last_error(lmr_ns_manager *manager);

/* Appends a share to the source "manual", which the first share makes. It is named by its URI less user and
 * password. */
lmr_ns_node *lmr_ns_manual_add(lmr_ns_manager *manager, const char *uri);
/* Points the first node of any source that has `old_uri` at `new_uri`, and empties it; NULL when there is none.
 * Ends the life of the node's former name and URI. Does not call the change callback. */
lmr_ns_node *lmr_ns_manual_relink(lmr_ns_manager *manager, const char *old_uri, const char *new_uri);
/* Removes the first manual share that has exactly this URI. 0, or -1. */
int lmr_ns_manual_remove(lmr_ns_manager *manager, const char *uri);

/* Visits each source followed by its nodes, a parent before its children. */
void lmr_ns_walk(lmr_ns_manager *manager, lmr_ns_walk_cb callback, void *user);

/* 0 when some address of `host` accepts a connection in time, else -1. A `timeout_ms` of 0 or less means 1500; the
 * time taken to resolve the name does not count. */
int lmr_ns_probe_tcp(const char *host, int port, int timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
