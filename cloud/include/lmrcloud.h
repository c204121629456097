/* libLMRCloud: lists, describes and reads the files of a storage service, and serves them to a media player on
 * loopback.
 *
 * Text is UTF-8. A NULL text reads as the empty text, and invalid sequences read as U+FFFD.
 * A `char *` result belongs to the caller, who passes it once to lmrc_string_free.
 * A `const char *` result belongs to the library; each function says how long it lasts.
 *
 * Any thread may call any function, and several may use one handle at once. Calls block until the storage answers.
 * A failed call returns NULL or -1 and leaves its reason in lmrc_last_error; a NULL handle fails without one.
 * A path that has a ".." segment is refused.
 */
#ifndef LMRCLOUD_H
#define LMRCLOUD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lmrc_handle lmrc_handle;

/* Static text. */
const char *lmrc_version(void);
/* The names of the schemes, as a JSON array. */
char *lmrc_schemes(void);
void lmrc_string_free(char *text);

/* A connection to one storage service; makes no request. `options_json` is a JSON object of the scheme's options;
 * NULL or blanks give none, and a text that is not JSON fails. */
lmrc_handle *lmrc_create(const char *scheme, const char *options_json);
/* Why the latest lmrc_create of any thread failed, or NULL. Lasts at least until the next lmrc_create; no call of
 * another thread takes it away while the calling thread lives. */
const char *lmrc_create_error(void);
/* Stops the handle's server too, and waits up to a second for its transfers to end. No other call may be using the
 * handle. */
void lmrc_free(lmrc_handle *handle);

/* Why the handle's latest call failed, or NULL. Lasts at least until the next call that uses the handle's storage or
 * server; no call of another thread takes it away while the calling thread lives. */
const char *lmrc_last_error(lmrc_handle *handle);
/* Lasts until lmrc_free. */
const char *lmrc_scheme(lmrc_handle *handle);

/* The first 1000 items of a folder, folders first and then by name; an item whose name holds NUL is left out:
 * [{"path":"/films/a.mkv","name":"a.mkv","dir":false,"size":5}]
 * A size is 0 where the service does not tell it, or tells it in a form that cannot be read. */
char *lmrc_list(lmrc_handle *handle, const char *path);
/* {"path":"films/a.mkv","dir":false,"size":5}. Fails for a file whose size the service does not tell. */
char *lmrc_stat(lmrc_handle *handle, const char *path);
/* Copies `len` bytes from `offset` to `buf`, fewer where the file ends, and returns their number.
 * A NULL `buf`, or a `len` above `buf_len`, gives -1 and leaves the last error as it is. */
int64_t lmrc_read_range(lmrc_handle *handle, const char *path, uint64_t offset, uint64_t len, uint8_t *buf,
                        size_t buf_len);
/* A URL that reads the file without further credentials for `expire_secs` seconds; 0 means 3600. */
char *lmrc_presign_read(lmrc_handle *handle, const char *path, uint64_t expire_secs);

/* Starts the handle's loopback server unless it runs, and returns its base URL. Whoever knows the URL reads the whole
 * storage. */
char *lmrc_serve_start(lmrc_handle *handle);
/* Closes the port and ends the transfers. */
void lmrc_serve_stop(lmrc_handle *handle);
/* The URL of a file on the running server. */
char *lmrc_url_for(lmrc_handle *handle, const char *path);

#ifdef __cplusplus
}
#endif

#endif
