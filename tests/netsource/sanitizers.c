/* What the sanitizers find in libVLC's UPnP module and the libraries under it. */

/* The module does not free the documents that it browses. */
const char *__lsan_default_suppressions(void) { return "leak:libixml.so"; }

/* libupnp closes its sockets while its workers are still sending. */
const char *__tsan_default_suppressions(void) { return "race:libupnp.so"; }
