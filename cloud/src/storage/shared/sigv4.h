// Signature version 4, as AWS defines it and other stores have taken it over under their own names.
#pragma once

#include "storage/shared/access_key.h"
#include "transport/http.h"

#include <ctime>

namespace Cloud {

struct SigV4 {
  struct Dialect {
    std::string_view algorithm = "AWS4-HMAC-SHA256";
    /// Stands before the secret in the first key.
    std::string_view keyPrefix = "AWS4";
    std::string_view terminator = "aws4_request";
    /// Of query parameters; of headers in lower case.
    std::string_view prefix = "X-Amz-";
    /// Follows `prefix` in the name under which a temporary key's token goes.
    std::string_view tokenName = "Security-Token";
    /// The secret is a private RSA key in PEM form, and no key is derived from it.
    bool rsa = false;
  };

  /// Adds the Authorization header and those that it needs. Covers the body and all headers that the request has.
  void sign(HttpRequest &request, const AccessKey &key, std::time_t now = std::time(nullptr)) const;
  /// The URL with a signature for GET in its query.
  Url presign(Url url, const AccessKey &key, uint64_t seconds, std::time_t now = std::time(nullptr)) const;

  /// For a store that lays the canonical request out in its own way. `time` is a `compactTime`.
  std::string credential(const AccessKey &key, const std::string &time) const;
  std::string signature(const std::string &canonicalRequest, const AccessKey &key, const std::string &time) const;

  std::string region, service;
  Dialect dialect = {};
};

/// Throws Unsupported for more than the week that a signed URL may last.
void requireAtMostAWeek(uint64_t seconds);

/// The pairs of a query, encoded afresh and sorted.
std::string canonicalQuery(const Url &url);

} // namespace Cloud
