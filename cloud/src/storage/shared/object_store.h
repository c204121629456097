// A bucket of objects with "/" between the parts of their keys, listed as S3 lists. Stores differ in how they sign.
#pragma once

#include "core/settings.h"
#include "transport/http.h"

#include <ctime>
#include <optional>

namespace Cloud {

/// One page of a listing.
struct ObjectPage {
  /// Named by their whole keys; a folder's ends in "/".
  std::vector<Entry> entries;
  /// Where the next page starts; empty on the last.
  std::string next;
};

/// Gathers a ListBucketResult child by child, of the form that pages by token or of the older one that pages by marker.
class BucketListing {
public:
  explicit BucketListing(bool byToken) : byToken_(byToken) {}
  /// Each child of the ListBucketResult, in order; true, to go on.
  bool take(const Xml &child);
  ObjectPage page() &&;

private:
  const bool byToken_;
  std::vector<Entry> entries_;
  std::optional<bool> truncated_;
  std::optional<std::string> next_;
};

/// The same, for a store that writes it in JSON and pages by marker.
ObjectPage parseBucketListing(const Json &result);

/// The `bucket` setting, which must be given.
std::string requireBucket(const Settings &settings);
/// The endpoint with the bucket's name in front of its host.
Url virtualHost(Url endpoint, const std::string &bucket);
/// What follows "Bearer " in the Authorization header, which the request must have.
std::string bearerTokenOf(const HttpRequest &request);
/// When a URL that lasts so long lapses.
std::time_t expiryAfter(uint64_t seconds);

class ObjectStore : public Service {
public:
  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override;
  Metadata stat(const std::string &path, const Stop &stop) override;
  std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &stop) override;

protected:
  /// `bucket / key` is the URL of an object.
  explicit ObjectStore(Url bucket, bool pagesByToken = true)
      : bucket_(std::move(bucket)), pagesByToken_(pagesByToken) {}

  /// Makes a finished request acceptable to the service. `key` is empty for a listing.
  virtual void sign(HttpRequest &request, const std::string &key, const Stop &stop) = 0;
  /// For a store that lists in another way. `from` is the previous page's `next`.
  virtual ObjectPage fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop);
  /// What the head of an answer says of the object; nothing when it does not tell the size.
  virtual std::optional<Metadata> describe(const HttpResponse &response) const;
  /// Asked of a path that names no object. By default a folder exists when some key begins with it.
  virtual bool isFolder(const std::string &path, const Stop &stop);
  /// After a 401: drops the token that the request bore, and says whether another can be had.
  virtual bool discardToken(const HttpRequest & /*refused*/) { return false; }
  /// By default from an XML Error with Code and Message, or its like in JSON.
  virtual Error errorOf(HttpResponse &response);

  /// Signs and sends; throws `errorOf` unless the answer is a success.
  HttpResponse call(const HttpRequest &request, const std::string &key, const Stop &stop);
  /// A `call` that GETs no object, with those parameters that have a value.
  HttpResponse query(Url url, const Pairs &parameters, const Stop &stop);
  /// The request of the default `fetchPage`.
  HttpResponse askForPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop);

  const Url bucket_;

private:
  void walk(const std::string &prefix, size_t pageSize, const EntrySink &sink, const Stop &stop);

  const bool pagesByToken_;
};

} // namespace Cloud
