// What Azure's Blob, Data Lake and File services have in common: the account, its three kinds of credentials, and
// shared access signatures.
#pragma once

#include "storage/shared/oauth.h"
#include "storage/shared/object_store.h"

namespace Cloud {

/// Authorises with the first that is given of `account_key`, `sas_token`, and a client secret with its client and
/// tenant.
class AzureStore : public ObjectStore {
public:
  /// With only a SAS token, the URL carries that token and lasts as long as it does.
  std::string presign(const std::string &path, uint64_t seconds, const Stop &stop) override;

protected:
  /// Data Lake paths are blobs.
  enum class Kind { Blob, File };

  AzureStore(const Settings &settings, Kind kind, const std::string &container);

  void sign(HttpRequest &request, const std::string &object, const Stop &stop) override;
  std::optional<Metadata> describe(const HttpResponse &response) const override;
  bool discardToken(const HttpRequest &refused) override;

  /// Throws when the account's name is neither given nor part of the endpoint's host.
  const std::string &account() const;
  /// Decoded; throws unless it is Base64.
  std::string accountKey() const;

private:
  using Fields = std::map<std::string, std::string>;

  bool usesClientSecret() const;
  std::string sharedKeyAuthorization(const HttpRequest &request) const;
  void addSasToken(Url &url) const;
  std::string accessToken(const Stop &stop);
  /// The key with which a client may sign URLs until `fields` lapse; adds what describes it to them.
  std::string delegationKey(Fields &fields, const Stop &stop);

  const Settings settings_;
  const Kind kind_;
  const std::string container_, account_;
  Expiring<std::string> token_;
};

} // namespace Cloud
