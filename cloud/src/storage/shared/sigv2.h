// The HMAC-SHA1 signature that S3 began with, which other stores still speak under their own names.
#pragma once

#include "storage/shared/access_key.h"
#include "transport/http.h"

#include <ctime>

namespace Cloud {

/// For requests without a body. `resource` is "/bucket/key" in the form that the store signs.
struct SigV2 {
  /// Adds the Date and Authorization headers.
  void sign(HttpRequest &request, const std::string &resource, const AccessKey &key) const;
  /// The URL with a signature for GET in its query.
  Url presign(Url url, const std::string &resource, const AccessKey &key, std::time_t expiry) const;

  /// Leads the Authorization header.
  std::string name;
  /// Of the headers that are signed.
  std::string headerPrefix;
  /// The query parameter that carries the key's id.
  std::string idParameter;
};

} // namespace Cloud
