// Finds the Alibaba Cloud key to sign with: in the options or else the environment. When either names a role, the key
// is that role's, had in exchange for an OIDC token or for the key found.
#pragma once

#include "storage/shared/access_key.h"

namespace Cloud {

/// The lease holds nothing when there is no key anywhere.
KeyCache::Lease findAlibabaKey(const Settings &settings, const Stop &stop);

} // namespace Cloud
