// A bucket of objects with "/" between the parts of their keys, listed as S3 lists. Stores differ in how they sign.
#pragma once

#include "transport/http.h"

namespace Cloud {

/// One page of a listing.
struct ObjectPage {
  /// Named by their whole keys; a folder's ends in "/".
  std::vector<Entry> entries;
  /// Where the next page starts; empty on the last.
  std::string next;
};

/// Reads a ListBucketResult, of the form that pages by token or of the older one that pages by marker.
ObjectPage parseBucketListing(const Xml &result, bool byToken);

class ObjectStore : public Service {
public:
  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override;
  /// A folder exists when some key begins with it.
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
  /// By default from an XML Error with Code and Message.
  virtual Error errorOf(HttpResponse &response);

  /// Signs and sends; throws `errorOf` unless the answer is a success.
  HttpResponse call(HttpRequest request, const std::string &key, const Stop &stop);

  const Url bucket_;

private:
  void walk(const std::string &prefix, size_t pageSize, const EntrySink &sink, const Stop &stop);

  const bool pagesByToken_;
};

} // namespace Cloud
