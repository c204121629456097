// The client's side of HTTP Basic and Digest authentication (RFC 2617), behind `HTTP::Parser::auth`.
#pragma once

#include <optional>
#include <string>

namespace HTTP {

/// The credentials, and the request that they are to be proved for.
struct AuthRequest {
  const std::string &user;
  const std::string &pass;
  const std::string &method;
  const std::string &url;
  const std::string &cnonce;
};

/// The "Authorization" or "Proxy-Authorization" value that answers `challenge`; nothing, after a log line, when it
/// cannot be answered. Digest works with MD5 only, and counts its "nc" per thread.
std::optional<std::string> answerChallenge(const std::string &challenge, const AuthRequest &request);

} // namespace HTTP
