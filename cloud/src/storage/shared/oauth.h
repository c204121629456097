// Asks an OAuth 2.0 token endpoint for an access token.
#pragma once

#include "storage/shared/expiring.h"
#include "transport/http.h"

namespace Cloud {

using AccessToken = Expiring<std::string>::Lease;

struct TokenGrant {
  AccessToken access;
  /// Empty unless the server has issued a new one.
  std::string refreshToken;
};

/// A refused grant or client is PermissionDenied. `secret` is kept out of the error.
TokenGrant requestToken(const HttpRequest &request, const Stop &stop, const std::string &secret = "");

} // namespace Cloud
