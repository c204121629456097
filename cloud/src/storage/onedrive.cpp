// OneDrive, through Microsoft Graph.
#include "storage/schemes.h"
#include "storage/shared/linked_drive.h"
#include "storage/shared/oauth_login.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    kAccessToken, kRefreshToken, kClientId, kClientSecret, {"enable_versioning", Setting::Switch},
};

constexpr KnownFault kFaults[] = {
    {"itemNotFound", ErrorKind::NotFound},
    {"getChildrenOnNonFolder", ErrorKind::NotADirectory},
    {"activityLimitReached", ErrorKind::RateLimited},
    {"malwareDetected", ErrorKind::PermissionDenied},
};

// These are the fields that entryOf reads. One that is read there but not named here would be
// absent from the answers to list and describe.
constexpr const char *kFields = "name,size,folder,package";

/// A package, such as a notebook, is a folder that is shown as one thing.
Entry entryOf(const Json &item) {
  return {item["name"].text(), folderOrFile(item["folder"] || item["package"], item["size"])};
}

class Onedrive : public LinkedDrive {
public:
  explicit Onedrive(const Settings &settings)
      : LinkedDrive(kFaults), login_(settings, "login.microsoftonline.com/common/oauth2/v2.0/token") {
    requireOneToken(settings);
  }

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    followPages([&](const std::string &link) {
      // An empty link stands for the first page. A later link brings its own query, so the fields
      // and the page size are not given again.
      const Json page = link.empty() ? get(urlOf(folder) / "children", {{"$select", kFields}, {"$top", "1000"}}, stop)
                                     : get(nextPage(link), {}, stop);
      // An empty result ends the paging, whether the sink wants no more or the page names no next
      // one.
      return offer(page["value"], entryOf, sink) ? page["@odata.nextLink"].text() : "";
    });
  }

private:
  Metadata describe(const std::string &path, const Stop &stop) override {
    return entryOf(get(urlOf(path), {{"$select", kFields}}, stop)).metadata;
  }

  HttpRequest fetchLink(const std::string &path, const Stop &stop) override {
    // The whole item is asked for, since kFields does not name the download URL.
    const Json item = get(urlOf(path), {}, stop);
    // This comes before the link is read, so that a folder is reported as such and not as an item
    // with a bad link.
    if (entryOf(item).metadata.dir) throw notAFile();
    return {.url = parseLink(root_, item["@microsoft.graph.downloadUrl"].text())};
  }

  // Graph sets a path off with colons: "a/b" becomes "root:/a/b:", to which list adds "/children".
  // The root itself takes no colons, so the empty path returns early.
  Url urlOf(const std::string &path) const {
    if (path.empty()) return root_;
    Url url = root_;
    url.path += ':';
    url = url / path;
    url.path += ':';
    return url;
  }

  /// The token goes wherever this leads.
  Url nextPage(const std::string &link) const {
    const Url url = parseLink(root_, link);
    if (url.origin() != root_.origin()) throw Error(ErrorKind::Unexpected, "the listing goes on at another host");
    return url;
  }

  AccessToken logIn(const Stop &stop) override { return login_.next(stop); }

  const Url root_ = parseEndpoint("graph.microsoft.com/v1.0/me/drive/root");
  OauthLogin login_;
};

} // namespace

const Scheme kOnedrive{kSettings, makeService<Onedrive>};

} // namespace Cloud
