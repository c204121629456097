// The key with which an object store's requests are signed.
#pragma once

#include "core/settings.h"
#include "storage/shared/expiring.h"

#include <array>

namespace Cloud {

struct AccessKey {
  std::string id, secret;
  /// Comes with a temporary key.
  std::string token;
};

using KeyCache = Expiring<std::optional<AccessKey>>;

/// What the id, the secret and the token are called.
using KeyNames = std::array<const char *, 3>;

/// These give nothing unless both id and secret are there.
std::optional<AccessKey> ifComplete(AccessKey key);
std::optional<AccessKey> keyInSettings(const Settings &settings, const KeyNames &names);
std::optional<AccessKey> keyInEnvironment(const KeyNames &names);

/// For a temporary key that lapses at an ISO time. Throws when a part is missing.
KeyCache::Lease leaseUntil(AccessKey key, const std::string &expiration);

inline Error noCredentials() { return {ErrorKind::PermissionDenied, "no credentials were found"}; }

} // namespace Cloud
