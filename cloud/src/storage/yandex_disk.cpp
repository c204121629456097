// Yandex Disk, by its REST API.
#include "storage/schemes.h"
#include "storage/shared/linked_drive.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {{"access_token", Setting::Secret}};

// The names are those that `complaintIn` reads from the "error" field of an answer. They tell the
// kind of a failure by what the service says.
constexpr KnownFault kFaults[] = {
    {"DiskPathDoesntExistsError", ErrorKind::NotFound},
    {"DiskResourceDownloadLimitExceededError", ErrorKind::RateLimited},
};

class YandexDisk : public LinkedDrive {
public:
  explicit YandexDisk(const Settings &settings) : LinkedDrive(kFaults), token_(settings.require("access_token")) {}

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    constexpr const char *kFields =
        "type,_embedded.total,_embedded.items.name,_embedded.items.type,_embedded.items.size";
    // This count lives outside the lambda because it must last from page to page. The lambda
    // ignores the position passed to it; the text it returns only tells whether to go on.
    size_t offset = 0;
    followPages([&](const std::string &) -> std::string {
      const Json answer =
          ask(folder, {{"fields", kFields}, {"limit", "1000"}, {"offset", std::to_string(offset)}}, stop);
      if (answer["type"].text() == "file") throw notAFolder();
      const Json page = answer["_embedded"];
      // When the sink wants no more, an empty position ends the paging.
      if (!offer(page["items"], typedEntry, sink)) return "";
      size_t count = 0;
      // The comparison holds for each item, so the walk covers the whole page.
      page["items"].each([&](const Json &) { return ++count > 0; });
      offset += count;
      // With a total of 2500 and full pages, the offsets are 0, 1000 and 2000; the third page
      // brings the offset to 2500 and ends the listing. Without a total, only an empty page ends
      // it. An empty page also ends it when the total promises more, as the same offset would be
      // asked for forever.
      return count > 0 && offset < page["total"].number().value_or(UINT64_MAX) ? std::to_string(offset) : "";
    });
  }

private:
  Metadata describe(const std::string &path, const Stop &stop) override {
    return typedEntry(ask(path, {{"fields", "type,size"}}, stop)).metadata;
  }

  // A read takes two requests before the download itself: one to rule out a folder, one to get the
  // link.
  HttpRequest fetchLink(const std::string &path, const Stop &stop) override {
    // The link to a folder would give an archive of it.
    if (describe(path, stop).dir) throw notAFile();
    // The link comes from the service's answer and may lead to another host. The token is added
    // only for https, so that it does not travel in clear text.
    HttpRequest link{.url = parseLink(api_, get(api_ / "download", {pathArgument(path)}, stop)["href"].text())};
    // This service wants the token at its download host, too.
    if (link.url.scheme == "https") authorize(link, token_);
    return link;
  }

  // "a/b" becomes "disk:/a/b", and an empty path names the root of the disk.
  static Pairs::value_type pathArgument(const std::string &path) { return {"path", "disk:/" + path}; }

  Json ask(const std::string &path, Pairs query, const Stop &stop) {
    query.push_back(pathArgument(path));
    return get(api_, query, stop);
  }

  // The token from the settings is used as it stands, so there is no login request.
  AccessToken logIn(const Stop &) override { return {token_}; }

  void authorize(HttpRequest &request, const std::string &token) const override {
    request.headers["authorization"] = "OAuth " + token;
  }

  Complaint complaintIn(const Json &answer) const override {
    return {answer["error"].text(), answer["description"].text()};
  }

  const Url api_ = parseEndpoint("cloud-api.yandex.net/v1/disk/resources");
  const std::string token_;
};

} // namespace

const Scheme kYandexDisk{kSettings, makeService<YandexDisk>};

} // namespace Cloud
