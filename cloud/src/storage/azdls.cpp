// Azure Data Lake Storage Gen2. Its folders exist of themselves.
#include "storage/schemes.h"
#include "storage/shared/azure_store.h"
#include "util/text.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"filesystem"},
    {"endpoint"},
    {"account_name"},
    {"account_key", Setting::Secret},
    {"client_id"},
    {"client_secret", Setting::Secret},
    {"tenant_id"},
    {"authority_host"},
    {"sas_token", Setting::Secret},
    {"enable_hns", Setting::Switch},
};

class Azdls : public AzureStore {
public:
  explicit Azdls(const Settings &settings) : AzureStore(settings, Kind::Blob, settings.require("filesystem")) {}

private:
  ObjectPage fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop) override {
    const Pairs wish{{"resource", "filesystem"},
                     {"recursive", "false"},
                     {"directory", std::string(trimEnd(prefix, '/'))},
                     {"continuation", from},
                     {"maxResults", std::to_string(limit)}};
    HttpResponse response = query(bucket_, wish, stop);
    ObjectPage page{.next = response.header("x-ms-continuation")};
    response.json()["paths"].each([&](const Json &path) {
      page.entries.push_back(
          {path["name"].text(), {path["isDirectory"].isTrue(), parseSize(path["contentLength"].text())}});
      return true;
    });
    return page;
  }
};

} // namespace

const Scheme kAzdls{kSettings, makeService<Azdls>};

} // namespace Cloud
