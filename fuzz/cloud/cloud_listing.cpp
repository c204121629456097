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

/// The names that a WebDAV listing and a bucket listing read from the text, given to the reader in pieces of `piece`
/// bytes, and whether each was read.
std::vector<std::string> listed(std::string_view text, size_t piece) {
  std::vector<std::string> names;
  const EntrySink sink = [&](const Entry &entry) {
    checkName(entry.name);
    names.push_back(entry.name);
    return true;
  };
  const auto read = [&](XmlReader &reader) {
    for (size_t at = 0; at < text.size() && reader.feed(text.substr(at, piece)); at += piece) {
    }
    names.push_back(reader.finish().empty() ? "read" : "refused");
  };
  const Url folder = Url::parse("http://host/folder/").value();
  DavListing listing(folder, sink);
  XmlReader dav("multistatus", {}, [&](const Xml &response) {
    const auto resource = describedResource(response, folder);
    return !resource || listing.take(*resource);
  });
  try {
    read(dav);
    listing.finish();
  } catch (const Error &error) {
    names.push_back(error.message);
  }
  BucketListing bucket(text.size() % 2);
  XmlReader objects("ListBucketResult", {"Blobs"}, [&](const Xml &child) { return bucket.take(child); });
  try {
    read(objects);
    for (const Entry &entry : std::move(bucket).page().entries) sink(entry);
  } catch (const Error &error) {
    names.push_back(error.message);
  }
  return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  for (const std::string_view line : split(text, '\n'))
    for (const auto &item : {parseMlsdLine(line), parseMlstLine(line), parseListLine(line)})
      if (item) checkName(item->entry.name);

  // However the answer arrives, it reads the same.
  if (size > 0 && listed(text, size) != listed(text, 1 + data[0] % 16)) std::abort();
  const Xml document = Xml::parse(text);
  document["a"].each("b", [](const Xml &child) { return !child.text().empty(); });
  try {
    for (const Entry &entry : parseBucketListing(Json::parse(text).value_or(Json())).entries) checkName(entry.name);
  } catch (const Error &) {
  }
  return 0;
}
