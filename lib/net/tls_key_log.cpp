/*
 * Turns handshake secrets into lines of a key log and prints the debug messages of mbedtls to a
 * stream, flushing after each one.
 */
#include "net/tls_key_log.h"

#include "base/encode.h"
#include "base/environment.h"
#include "base/unique_fd.h"
#include "net/socket_io.h"

#include <cstdio>
#include <fcntl.h>

namespace Socket {

void dumpSecrets(const Tls::Secret &secret) {
  const auto path = Util::getEnv("SSLKEYLOGFILE");
  if (!path || !secret.label) return;
  const Util::UniqueFd file(open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  const std::string random = Encodings::Hex::encode(Util::asText(secret.clientRandom));
  const std::string key = Encodings::Hex::encode(Util::asText(secret.secret));
  // A 32-byte random takes 64 hex digits and a 48-byte master secret 96, so one TLS 1.2 line holds
  // both.
  const std::string_view line[] = {secret.label, " ", random, " ", key, "\r\n"};
  if (file) writeToFile(file.get(), line, SIZE_MAX);
}

void my_debug(void *stream, int, const char *file, int line, const char *text) {
  fprintf(static_cast<FILE *>(stream), "%s:%04d: %s", file, line, text);
  fflush(static_cast<FILE *>(stream));
}

} // namespace Socket
