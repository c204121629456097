// Azure Blob Storage.
#include "storage/schemes.h"
#include "storage/shared/azure_store.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/text.h"

#include <algorithm>

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"container", Setting::Required, "container_name azure_container_name"},
    {"endpoint", Setting::Text, "azure_endpoint azure_storage_endpoint"},
    {"account_name", Setting::Text, "azure_storage_account_name"},
    {"account_key", Setting::Secret,
     "access_key master_key azure_storage_account_key azure_storage_access_key azure_storage_master_key"},
    {"encryption_key", Setting::Secret},
    {"encryption_key_sha256"},
    {"encryption_algorithm"},
    {"sas_token", Setting::Secret, "sas_key azure_storage_sas_token azure_storage_sas_key"},
    {"batch_max_operations", Setting::Number},
    {"skip_signature", Setting::Switch},
};

Headers customerKeyHeaders(const Settings &settings) {
  if (settings.text("encryption_algorithm", "AES256") != "AES256")
    throw configError("encryption_algorithm value must be AES256");
  const std::string key = settings.text("encryption_key");
  if (key.empty()) return {};
  const std::string hash = Base64::encode(digest(Hash::Sha256, fromBase64(key).value_or("")));
  return {{"x-ms-encryption-algorithm", "AES256"},
          {"x-ms-encryption-key", key},
          {"x-ms-encryption-key-sha256", settings.text("encryption_key_sha256", hash)}};
}

class Azblob : public AzureStore {
public:
  explicit Azblob(const Settings &settings) : AzureStore(settings, Kind::Blob, settings.require("container")) {
    accountKey();
    customerKey_ = customerKeyHeaders(settings);
  }

  std::string presign(const std::string &path, uint64_t seconds, const Stop &stop) override {
    if (!customerKey_.empty()) throw Error(ErrorKind::Unsupported, "a URL cannot carry the customer key");
    return AzureStore::presign(path, seconds, stop);
  }

private:
  void sign(HttpRequest &request, const std::string &object, const Stop &stop) override {
    if (!object.empty()) request.headers.insert(customerKey_.begin(), customerKey_.end());
    AzureStore::sign(request, object, stop);
  }

  ObjectPage fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop) override {
    const Pairs wish{{"restype", "container"}, {"comp", "list"}, {"delimiter", "/"},
                     {"prefix", prefix},       {"marker", from}, {"maxresults", std::to_string(limit)}};
    ObjectPage page;
    std::vector<Entry> blobs;
    query(bucket_, wish, stop).eachXml("EnumerationResults", {"Blobs"}, [&](const Xml &child) {
      if (child.name() == "NextMarker") page.next = child.text();
      if (child.name() == "BlobPrefix") page.entries.push_back({child["Name"].text(), {.dir = true}});
      if (child.name() == "Blob")
        blobs.push_back({child["Name"].text(), {.size = parseSize(child["Properties"]["Content-Length"].text())}});
      return true;
    });
    page.entries.insert(page.entries.end(), std::make_move_iterator(blobs.begin()),
                        std::make_move_iterator(blobs.end()));
    std::ranges::sort(page.entries, {}, &Entry::name);
    return page;
  }

  Headers customerKey_;
};

} // namespace

const Scheme kAzblob{kSettings, makeService<Azblob>};

} // namespace Cloud
