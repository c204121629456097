// Azure Files. Its folders exist of themselves.
#include "storage/schemes.h"
#include "storage/shared/azure_store.h"
#include "util/text.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"share_name", Setting::Required}, {"endpoint"}, {"account_name"}, {"account_key", Setting::Secret},
    {"sas_token", Setting::Secret},
};

class Azfile : public AzureStore {
public:
  explicit Azfile(const Settings &settings) : AzureStore(settings, Kind::File, settings.text("share_name")) {
    account();
  }

private:
  ObjectPage fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop) override {
    const Pairs wish{
        {"restype", "directory"}, {"comp", "list"}, {"marker", from}, {"maxresults", std::to_string(limit)}};
    ObjectPage page;
    std::vector<Entry> files;
    query(bucket_ / trimEnd(prefix, '/'), wish, stop).eachXml("EnumerationResults", {"Entries"}, [&](const Xml &child) {
      if (child.name() == "NextMarker") page.next = child.text();
      if (child.name() == "Directory") page.entries.push_back({prefix + child["Name"].text(), {.dir = true}});
      if (child.name() == "File")
        files.push_back(
            {prefix + child["Name"].text(), {.size = parseSize(child["Properties"]["Content-Length"].text())}});
      return true;
    });
    page.entries.insert(page.entries.end(), std::make_move_iterator(files.begin()),
                        std::make_move_iterator(files.end()));
    return page;
  }

  /// An empty folder counts too, and listing a missing one throws NotFound.
  bool isFolder(const std::string &path, const Stop &stop) override {
    fetchPage(path + "/", "", 1, stop);
    return true;
  }
};

} // namespace

const Scheme kAzfile{kSettings, makeService<Azfile>};

} // namespace Cloud
