#include "storage/shared/object_store.h"

#include "transport/http_range.h"
#include "util/text.h"

#include <algorithm>

namespace Cloud {

ObjectPage parseBucketListing(const Xml &result, bool byToken) {
  ObjectPage page;
  for (const Xml &folder : result.all("CommonPrefixes"))
    for (const Xml &prefix : folder.all("Prefix")) page.entries.push_back({prefix.text(), {.dir = true}});
  for (const Xml &object : result.all("Contents")) {
    const std::string key = object["Key"].text();
    page.entries.push_back({key, {key.ends_with('/'), parseDecimal(object["Size"].text()).value_or(0)}});
  }
  // The document keeps folders and objects apart, but the store's order, and so its paging, is that of the keys.
  std::ranges::stable_sort(page.entries, {}, &Entry::name);

  if (result["IsTruncated"].text() != "true") return page;
  page.next = result[byToken ? "NextContinuationToken" : "NextMarker"].text();
  if (page.next.empty() && !byToken && !page.entries.empty()) page.next = page.entries.back().name;
  if (page.next.empty()) throw Error(ErrorKind::Unexpected, "the listing breaks off without saying where it goes on");
  return page;
}

void ObjectStore::list(const std::string &folder, const EntrySink &sink, const Stop &stop) {
  const std::string prefix = folder.empty() ? "" : folder + "/";
  const auto relative = [&](const Entry &entry) {
    return !entry.name.starts_with(prefix) || sink({entry.name.substr(prefix.size()), entry.metadata});
  };
  walk(prefix, 1000, relative, stop);
}

Metadata ObjectStore::stat(const std::string &path, const Stop &stop) {
  try {
    const HttpResponse response = call({"HEAD", bucket_ / path}, path, stop);
    if (const auto size = fileSizeOf(response)) return {.size = *size};
    throw response.error("the store does not tell the object's size");
  } catch (const Error &error) {
    bool isFolder = false;
    if (error.kind == ErrorKind::NotFound)
      walk(
          path + "/", 1, [&](const Entry &) { return !(isFolder = true); }, stop);
    if (!isFolder) throw;
    return {.dir = true};
  }
}

std::unique_ptr<ByteStream> ObjectStore::read(const std::string &path, ByteRange range, const Stop &stop) {
  return readHttpRange(range, [=, this](const std::string &bytes) {
    return call({"GET", bucket_ / path, {{"range", bytes}}}, path, stop);
  });
}

void ObjectStore::walk(const std::string &prefix, size_t pageSize, const EntrySink &sink, const Stop &stop) {
  for (std::string from;;) {
    const ObjectPage page = fetchPage(prefix, from, pageSize, stop);
    if (!std::ranges::all_of(page.entries, sink) || page.next.empty()) return;
    if (std::exchange(from, page.next) == page.next) throw Error(ErrorKind::Unexpected, "the listing does not advance");
  }
}

ObjectPage ObjectStore::fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop) {
  Url url = bucket_;
  url.addQuery({{"delimiter", "/"}, {"max-keys", std::to_string(limit)}});
  if (pagesByToken_) url.addQuery({{"list-type", "2"}});
  if (!prefix.empty()) url.addQuery({{"prefix", prefix}});
  if (!from.empty()) url.addQuery({{pagesByToken_ ? "continuation-token" : "marker", from}});
  return parseBucketListing(call({"GET", url}, "", stop).xml("ListBucketResult"), pagesByToken_);
}

Error ObjectStore::errorOf(HttpResponse &response) {
  // The other fields repeat the signed request, with its token.
  const Xml fault = Xml::parse(response.text())["Error"];
  const std::string code = fault["Code"].text();
  Error error = response.error(fault ? code + ": " + fault["Message"].text() : "");
  if (code == "SlowDown") error.kind = ErrorKind::RateLimited;
  if (code == "NoSuchBucket") error.kind = ErrorKind::ConfigInvalid;
  if (code == "ExpiredToken" || code == "InvalidToken") error.kind = ErrorKind::PermissionDenied;
  return error;
}

HttpResponse ObjectStore::call(HttpRequest request, const std::string &key, const Stop &stop) {
  sign(request, key, stop);
  HttpResponse response = send(std::move(request), stop);
  if (!response.ok()) throw errorOf(response);
  return response;
}

} // namespace Cloud
