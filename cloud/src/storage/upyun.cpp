// Upyun Storage Service. Its folders exist of themselves, and its REST API has no signed URLs.
#include "storage/schemes.h"
#include "storage/shared/object_store.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/text.h"
#include "util/timestamps.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {{"bucket"}, {"operator"}, {"password", Setting::Secret}};

/// What the service gives as the next position after the last page.
constexpr std::string_view kEndOfListing = "g2gCZAAEbmV4dGQAA2VvZg";

class Upyun : public ObjectStore {
public:
  // The key is the hex text of the password's MD5 digest, not the raw digest, and this class keeps
  // that text instead of the password. All three settings are required, so a missing one fails
  // here.
  explicit Upyun(const Settings &settings)
      : ObjectStore(parseEndpoint("v0.api.upyun.com") / settings.require("bucket")),
        operator_(settings.require("operator")), key_(Hex::encode(digest(Hash::Md5, settings.require("password")))) {}

private:
  void sign(HttpRequest &request, const std::string &, const Stop &) override {
    // The date that is signed must be the very one that is sent, so one value serves both.
    const std::string time = request.headers["date"] = httpTime(std::time(nullptr));
    // For a GET of "/b/a.txt" the signed text is "GET&/b/a.txt&" and the date. The query is not
    // part of it. The path is taken in the form that the URL holds it.
    const std::string signature = hmac(Hash::Sha1, key_, request.method + "&" + request.url.path + "&" + time);
    request.headers["authorization"] = "UPYUN " + operator_ + ":" + Base64::encode(signature);
  }

  ObjectPage fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop) override {
    const Headers headers{
        {"accept", "application/json"}, {"x-list-limit", std::to_string(limit)}, {"x-list-iter", from}};
    // A listing is a GET of the folder itself, so the prefix goes into the path, while limit and
    // position travel as headers.
    const Json answer = call({"GET", bucket_ / prefix, headers}, "", stop).json();
    ObjectPage page{.next = answer["iter"].text()};
    // The service marks the end with a position of its own, which would be sent back as a real one
    // if it stayed. Clearing it leaves the page without a next position.
    if (page.next == kEndOfListing) page.next.clear();
    answer["files"].each([&](const Json &item) {
      // The service gives names relative to the folder, but entries carry the whole name: prefix
      // "a/" and name "b.txt" make "a/b.txt".
      page.entries.push_back(
          {prefix + item["name"].text(), {item["type"].text() == "folder", parseSize(item["length"].text())}});
      return true;
    });
    return page;
  }

  std::optional<Metadata> describe(const HttpResponse &response) const override {
    // To GET a folder is to list it.
    if (response.header("x-upyun-file-type") == "folder" || !response.header("x-upyun-list-iter").empty())
      return Metadata{.dir = true};
    // This tests whether a size was given, not its value, so a file of 0 bytes is still a file.
    // With neither a folder's mark nor a size, nothing is described.
    if (const auto size = parseSize(response.header("x-upyun-file-size"))) return Metadata{.size = *size};
    return std::nullopt;
  }

  // `describe` already recognizes folders from the headers, so no further request is made to look
  // for one.
  bool isFolder(const std::string &, const Stop &) override { return false; }

  const std::string operator_, key_;
};

} // namespace

const Scheme kUpyun{kSettings, makeService<Upyun>};

} // namespace Cloud
