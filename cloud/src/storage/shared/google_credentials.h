// Finds what to show Google: a token from the options, or one had for a key from the options, from the user's default
// credentials or from the machine's metadata service, in that order.
#pragma once

#include "storage/shared/access_key.h"
#include "storage/shared/oauth.h"

namespace Cloud {

class GoogleCredentials {
public:
  explicit GoogleCredentials(Settings settings) : settings_(std::move(settings)) {}

  /// An access token; empty when there are no credentials anywhere.
  std::string token(const Stop &stop);
  /// After a refusal; false when no other token can be had.
  bool discard(const std::string &stale);
  /// A service account's address and private key, if that is what the credentials are.
  std::optional<AccessKey> serviceAccountKey() const;

private:
  Json keyFile() const;
  AccessToken tokenForKey(const Json &key, const Stop &stop) const;
  AccessToken tokenOfMachine(const Stop &stop) const;

  const Settings settings_;
  Expiring<std::string> token_;
};

} // namespace Cloud
