// A header, claims, a key and a signature, one to a line and not yet encoded; and the whole input as a token.
#include "connector/jwt.h"

#include "base/encode.h"
#include "base/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  const std::string text(bytes, bytes + size);
  JWT::JWS(text, true).validateSignature();

  std::deque<std::string> lines;
  Util::splitString(text, '\n', lines);
  lines.resize(4);
  const auto part = [&](size_t line) { return Encodings::Base64::encode(lines[line], true); };
  const JWT::JWS token(part(0) + "." + part(1) + "." + part(3));
  // An "ipa" claim may hold a host name, which would go to the resolver.
  if (!token.getPayload().isMember("ipa")) token.checkClaims("show", std::string(16, '\0'));

  const JSON::Value jwk = JSON::fromString(lines[2]);
  const JWT::Key key(jwk, jwk);
  key.toString(true);
  token.validateSignature(key);
  return 0;
}
