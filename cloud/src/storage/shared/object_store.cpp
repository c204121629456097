/*
 * Serves a bucket as a tree of files and folders. The requests made here run through call, which
 * signs, sends and turns a failure into the error of errorOf. Both list and isFolder rely on walk,
 * where followPages hands each page's next back to fetchPage until it is empty or the sink
 * declines. BucketListing collects the XML children, and pageOf settles order and cursor for XML
 * and JSON alike. stat asks for the object first and looks for a folder only when there is none.
 */
#include "storage/shared/object_store.h"

#include "storage/shared/pages.h"
#include "transport/http_range.h"
#include "util/encoding.h"
#include "util/text.h"

#include <algorithm>

namespace Cloud {

namespace {

Entry objectEntry(const std::string &key, const std::string &size) {
  return {key, {key.ends_with('/'), parseSize(size)}};
}

ObjectPage pageOf(std::vector<Entry> entries, bool truncated, std::string next, bool byToken) {
  // The document keeps folders and objects apart, but the store's order, and so its paging, is that of the keys.
  // Of a folder and an object of one name, the folder comes first.
  std::ranges::stable_sort(entries, [](const Entry &a, const Entry &b) {
    // True is greater than false, so this puts the folder first when the names are equal.
    return a.name != b.name ? a.name < b.name : a.metadata.dir > b.metadata.dir;
  });
  ObjectPage page{std::move(entries)};
  if (!truncated) return page;
  page.next = std::move(next);
  // A store that pages by marker may leave the marker out; the greatest key then serves, which is
  // the last one after the sort. Entries "b" and "a/" give "b". A token cannot be made up like
  // this, so its absence is an error below.
  if (page.next.empty() && !byToken && !page.entries.empty()) page.next = page.entries.back().name;
  if (page.next.empty()) throw Error(ErrorKind::Unexpected, "the listing breaks off without saying where it goes on");
  return page;
}

/// The code and the message of an error document. Its other fields repeat the signed request, with its token.
std::pair<std::string, std::string> faultIn(const std::string &body) {
  // XML is tried first, then JSON, where the fields may sit inside an "error" object. A body that
  // is neither gives an empty code, and errorOf then goes by the response alone.
  if (const Xml fault = Xml::parse(body)["Error"]) return {fault["Code"].text(), fault["Message"].text()};
  Json fault = Json::parse(body).value_or(Json());
  if (fault["error"]) fault = fault["error"];
  if (fault["Code"]) return {fault["Code"].text(), fault["Message"].text()};
  return {fault["code"].text(), fault[fault["msg"] ? "msg" : "message"].text()};
}

/// Codes that say more than their status does.
constexpr std::pair<std::string_view, ErrorKind> kCodes[] = {
    {"SlowDown", ErrorKind::RateLimited},
    {"ServerBusy", ErrorKind::RateLimited},
    {"NoSuchBucket", ErrorKind::ConfigInvalid},
    {"ContainerNotFound", ErrorKind::ConfigInvalid},
    {"FilesystemNotFound", ErrorKind::ConfigInvalid},
    {"ShareNotFound", ErrorKind::ConfigInvalid},
    {"bad_bucket_id", ErrorKind::ConfigInvalid},
    {"ExpiredToken", ErrorKind::PermissionDenied},
    {"InvalidToken", ErrorKind::PermissionDenied},
    {"PublicAccessNotPermitted", ErrorKind::PermissionDenied},
};

} // namespace

bool BucketListing::take(const Xml &child) {
  const std::string_view name = child.name();
  if (name == "CommonPrefixes") {
    child.each("Prefix", [&](const Xml &prefix) {
      entries_.push_back({prefix.text(), {.dir = true}});
      return true;
    });
  } else if (name == "Contents") {
    entries_.push_back(objectEntry(child["Key"].text(), child["Size"].text()));
  } else if (name == "IsTruncated" && !truncated_) {
    // The first value counts and later ones are passed over. If none comes, page takes the listing
    // as complete.
    truncated_ = child.text() == "true";
  } else if (name == (byToken_ ? "NextContinuationToken" : "NextMarker") && !next_) {
    next_ = child.text();
  }
  return true;
}

ObjectPage BucketListing::page() && {
  return pageOf(std::move(entries_), truncated_.value_or(false), next_.value_or(""), byToken_);
}

ObjectPage parseBucketListing(const Json &result) {
  std::vector<Entry> entries;
  result["CommonPrefixes"].each([&](const Json &folder) {
    entries.push_back({folder["Prefix"].text(), {.dir = true}});
    return true;
  });
  result["Contents"].each([&](const Json &object) {
    entries.push_back(objectEntry(object["Key"].text(), object["Size"].text()));
    return true;
  });
  return pageOf(std::move(entries), result["IsTruncated"].text() == "true", result["NextMarker"].text(), false);
}

std::string requireBucket(const Settings &settings) {
  return settings.require("bucket", "The bucket is misconfigured");
}

Url virtualHost(Url endpoint, const std::string &bucket) {
  // A name that encoding would change, such as "a/b", cannot be a host label and would alter the
  // URL.
  if (percentEncode(bucket) != bucket) throw configError("The bucket is misconfigured");
  endpoint.host = bucket + "." + endpoint.host;
  return endpoint;
}

std::string bearerTokenOf(const HttpRequest &request) {
  return std::string(cut(request.headers.at("authorization"), ' ').second);
}

std::time_t expiryAfter(uint64_t seconds) {
  constexpr uint64_t kCentury = 100ull * 365 * 24 * 3600;
  // Without the cap, a count near the top of uint64_t would turn negative in the cast.
  return std::time(nullptr) + static_cast<std::time_t>(std::min(seconds, kCentury));
}

void ObjectStore::list(const std::string &folder, const EntrySink &sink, const Stop &stop) {
  const std::string prefix = folder.empty() ? "" : folder + "/";
  const auto relative = [&](const Entry &entry) {
    // A key outside the prefix is skipped with true, so the walk goes on. For folder "a", the key
    // "a/b.txt" reaches the sink as "b.txt".
    return !entry.name.starts_with(prefix) || sink({entry.name.substr(prefix.size()), entry.metadata});
  };
  walk(prefix, 1000, relative, stop);
}

Metadata ObjectStore::stat(const std::string &path, const Stop &stop) {
  try {
    const HttpResponse response = call({"HEAD", bucket_ / path}, path, stop);
    if (const auto metadata = describe(response)) return *metadata;
    throw response.error("the store does not tell the object's size");
  } catch (const Error &error) {
    // Other failures, such as a refused login, must not pass for a folder or a missing file. If
    // isFolder throws, its error replaces the first.
    if (error.kind != ErrorKind::NotFound || !isFolder(path, stop)) throw;
    return {.dir = true};
  }
}

std::unique_ptr<ByteStream> ObjectStore::read(const std::string &path, ByteRange range, const Stop &stop) {
  return readHttpRange(range, [=, this](const std::string &bytes) {
    HttpResponse response = call({"GET", bucket_ / path, {{"range", bytes}}}, path, stop);
    // A missing size does not matter here: it counts as a file. The default describe never reports
    // a folder, but an override may.
    if (describe(response).value_or(Metadata()).dir) throw Error(ErrorKind::IsADirectory, "the path names a folder");
    return response;
  });
}

std::optional<Metadata> ObjectStore::describe(const HttpResponse &response) const {
  const auto size = fileSizeOf(response);
  return size ? std::optional(Metadata{.size = *size}) : std::nullopt;
}

bool ObjectStore::isFolder(const std::string &path, const Stop &stop) {
  bool found = false;
  // The assignment yields true, so the negation returns false and ends the walk at the first
  // entry.
  const auto note = [&](const Entry &) { return !(found = true); };
  // The slash keeps "photos" from matching the key "photos2/x". One entry is enough as proof,
  // though empty pages before it are still followed.
  walk(path + "/", 1, note, stop);
  return found;
}

void ObjectStore::walk(const std::string &prefix, size_t pageSize, const EntrySink &sink, const Stop &stop) {
  followPages([&](const std::string &from) {
    const ObjectPage page = fetchPage(prefix, from, pageSize, stop);
    // all_of stops at the first entry that the sink declines, and the empty string then ends
    // followPages. An empty page counts as accepted, so its next is still followed.
    return std::ranges::all_of(page.entries, sink) ? page.next : "";
  });
}

ObjectPage ObjectStore::fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop) {
  BucketListing listing(pagesByToken_);
  askForPage(prefix, from, limit, stop).eachXml("ListBucketResult", {}, [&](const Xml &child) {
    return listing.take(child);
  });
  return std::move(listing).page();
}

HttpResponse ObjectStore::askForPage(const std::string &prefix, const std::string &from, size_t limit,
                                     const Stop &stop) {
  // query drops empty values, so the first page goes out without a cursor, and a store that pages
  // by marker gets no list-type.
  return query(bucket_,
               {{"delimiter", "/"},
                {"max-keys", std::to_string(limit)},
                {"list-type", pagesByToken_ ? "2" : ""},
                {"prefix", prefix},
                {pagesByToken_ ? "continuation-token" : "marker", from}},
               stop);
}

Error ObjectStore::errorOf(HttpResponse &response) {
  // Only the start of the body is read, and of the message only its first line is kept.
  const auto [code, message] = faultIn(response.textStart(kMaxFaultSize));
  Error error = response.error(code.empty() ? "" : code + ": " + std::string(cut(message, '\n').first));
  for (const auto &[name, kind] : kCodes)
    if (code == name) error.kind = kind;
  return error;
}

HttpResponse ObjectStore::call(const HttpRequest &request, const std::string &key, const Stop &stop) {
  for (bool first = true;; first = false) {
    // sign changes the request, so each round starts from a copy without the headers of the last.
    HttpRequest attempt = request;
    sign(attempt, key, stop);
    HttpResponse response = send(attempt, stop);
    if (response.ok()) return response;
    // At most one retry: the second round never reaches discardToken. It is given the attempt, not
    // the request, because only the attempt bears the refused token.
    if (response.status() != 401 || !first || !discardToken(attempt)) throw errorOf(response);
  }
}

HttpResponse ObjectStore::query(Url url, const Pairs &parameters, const Stop &stop) {
  for (const auto &parameter : parameters)
    if (!parameter.second.empty()) url.addQuery({parameter});
  return call({"GET", std::move(url)}, "", stop);
}

} // namespace Cloud
