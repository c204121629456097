// Finds the AWS key to sign with: in the options, the environment, a profile or the instance's metadata, in that
// order, and exchanges it for the key of a role when the options name one.
#pragma once

#include "storage/shared/sigv4.h"

namespace Cloud {

class AwsCredentials {
public:
  AwsCredentials(Settings settings, std::string region) : settings_(std::move(settings)), region_(std::move(region)) {}

  /// Nothing when there is no key anywhere.
  std::optional<AccessKey> get(const Stop &stop);

private:
  KeyCache::Lease findOwnKey(const Stop &stop) const;
  KeyCache::Lease assumeRole(const AccessKey &own, const Stop &stop) const;

  const Settings settings_;
  const std::string region_;
  KeyCache cache_;
};

/// From a Credentials element, as STS and S3 write it.
KeyCache::Lease temporaryKey(const Xml &credentials);

/// "amazonaws.com", or its counterpart in China.
std::string awsDomain(const std::string &region);

} // namespace Cloud
