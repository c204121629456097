/*
 * Answers a server's authentication challenge. The word before its first space picks the scheme:
 * Basic sends the credentials in Base64, while Digest reads the parameters out of the challenge,
 * hashes them with the credentials and the request, and repeats them in the answer. The only state
 * kept between calls is the thread's request count.
 */
#include "net/http_auth.h"

#include "base/digest.h"
#include "base/encode.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url.h"

namespace HTTP {
namespace {

/// The value of a challenge's parameter; empty when it is missing or its quotes are not closed.
std::string findValIn(std::string_view challenge, const std::string &key) {
  const size_t at = challenge.find(key + "=");
  if (at == challenge.npos) return "";
  const std::string_view rest = challenge.substr(at + key.size() + 1);
  if (!rest.starts_with('"')) return std::string(rest.substr(0, rest.find(',')));

  std::string value;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '"') return value;
    // A backslash makes the next character literal, so an escaped quote does not end the value.
    // `inQuotes` puts the escapes back.
    if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
    value += rest[i];
  }
  return "";
}

std::string inQuotes(std::string value) {
  // Backslashes go first, or those added before the quotes would be doubled in turn.
  Util::replace(value, "\\", "\\\\");
  Util::replace(value, "\"", "\\\"");
  return '"' + value + '"';
}

std::string digestUri(const std::string &url) {
  const bool absolute = url.find("://") < url.find('/') && !url.starts_with("rtsp");
  return absolute ? URL(url).getFilePath() : url;
}

std::optional<std::string> answerDigest(const std::string &challenge, const AuthRequest &request) {
  thread_local uint32_t nc = 0;

  const std::string algorithm = findValIn(challenge, "algorithm");
  if (!algorithm.empty() && algorithm != "MD5") {
    VESK_LOG(Fail, "Authorization algorithm %s not implemented", algorithm.c_str());
    return std::nullopt;
  }
  const std::string realm = findValIn(challenge, "realm");
  const std::string nonce = findValIn(challenge, "nonce");
  const std::string opaque = findValIn(challenge, "opaque");
  const std::string uri = digestUri(request.url);
  const bool counted = !findValIn(challenge, "qop").empty();
  const std::string count = counted ? Util::formatString("%08" PRIx32, ++nc) : "";

  const std::string ha1 = Secure::md5(request.user + ":" + realm + ":" + request.pass);
  const std::string ha2 = Secure::md5(request.method + ":" + uri);
  // Without "qop" this stays empty and the hash takes the older form without count and cnonce.
  // With it, the count hashed here, "00000001" at first, must be the one sent as "nc".
  const std::string protection = counted ? count + ":" + request.cnonce + ":auth:" : "";
  const std::string response = Secure::md5(ha1 + ":" + nonce + ":" + protection + ha2);

  std::string answer = "Digest username=" + inQuotes(request.user) + ", realm=" + inQuotes(realm) +
                       ", nonce=" + inQuotes(nonce) + ", uri=" + inQuotes(uri) + ", response=" + inQuotes(response);
  if (!algorithm.empty()) answer += ", algorithm=" + algorithm;
  if (counted) answer += ", cnonce=" + inQuotes(request.cnonce);
  if (!opaque.empty()) answer += ", opaque=" + inQuotes(opaque);
  if (counted) answer += ", qop=auth, nc=" + count;
  return answer;
}

} // namespace

std::optional<std::string> answerChallenge(const std::string &challenge, const AuthRequest &request) {
  const size_t space = challenge.find(' ');
  // Without a space there are no parameters to read, so a bare scheme name is refused too.
  if (space == challenge.npos || request.user.empty() || request.pass.empty()) {
    VESK_LOG(Fail, "No authentication possible");
    return std::nullopt;
  }
  const std::string scheme = Util::lowerCased(challenge.substr(0, space));
  if (scheme == "basic") return "Basic " + Encodings::Base64::encode(request.user + ":" + request.pass);
  if (scheme == "digest") return answerDigest(challenge, request);
  VESK_LOG(Fail, "No authentication possible, unimplemented method '%s'", scheme.c_str());
  return std::nullopt;
}

} // namespace HTTP
