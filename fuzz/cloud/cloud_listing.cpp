// The listing parsers, and the way of a listed name into JSON.
#include "storage/shared/dav_listing.h"
#include "storage/shared/ftp_listing.h"
#include "storage/shared/object_store.h"
#include "util/encoding.h"
#include "util/text.h"

#include <cstdlib>

using namespace Cloud;

namespace {

void checkName(const std::string &listed) {
  const std::string name = repairUtf8(listed);
  const auto parsed = Json::parse(jsonString(name));
  if (!parsed || parsed->text() != name || !isUtf8(unicodeLower(name))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  for (const std::string_view line : split(text, '\n'))
    for (const auto &item : {parseMlsdLine(line), parseListLine(line)})
      if (item) checkName(item->entry.name);

  const Xml document = Xml::parse(text);
  const Url folder = Url::parse("http://host/folder/").value();
  const EntrySink sink = [](const Entry &entry) {
    checkName(entry.name);
    return true;
  };
  try {
    DavListing listing(folder, sink);
    document["multistatus"].each("response", [&](const Xml &response) {
      const auto resource = describedResource(response, folder);
      return !resource || listing.take(*resource);
    });
    listing.finish();
    for (const Entry &entry : parseBucketListing(document["ListBucketResult"], size % 2).entries) checkName(entry.name);
    for (const Entry &entry : parseBucketListing(Json::parse(text).value_or(Json())).entries) checkName(entry.name);
  } catch (const Error &) {
  }
  return 0;
}
