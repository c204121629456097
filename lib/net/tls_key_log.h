// Aids for debugging TLS and DTLS sessions.
#pragma once

#include "net/tls_compat.h"

namespace Socket {

/// When `SSLKEYLOGFILE` names a file, appends the secret to it in the NSS key log format.
void dumpSecrets(const Tls::Secret &secret);

/// The debug callback of mbedtls; `stream` is a `FILE`.
void my_debug(void *stream, int level, const char *file, int line, const char *text);

} // namespace Socket
