// Aliyun Drive, through its open platform.
#include "storage/schemes.h"
#include "storage/shared/linked_drive.h"
#include "storage/shared/oauth_login.h"
#include "util/encoding.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {.name = "drive_type", .preset = "default"}, kAccessToken, kRefreshToken, kClientId, kClientSecret,
};

constexpr KnownFault kFaults[] = {
    {"NotFound.File", ErrorKind::NotFound},
    {"NotFound.FileId", ErrorKind::NotFound},
    {"ForbiddenFileInTheRecycleBin", ErrorKind::NotFound},
    {"AccessTokenInvalid", ErrorKind::PermissionDenied, true},
    {"AccessTokenExpired", ErrorKind::PermissionDenied, true},
    {"TooManyRequests", ErrorKind::RateLimited},
};

/// The longest life that every kind of account may ask of a link.
constexpr uint64_t kMaxLinkSeconds = 4 * 3600;

HttpRequest tokenRequest(Url url, const Pairs &fields) {
  Pairs members = fields;
  for (auto &[key, value] : members) value = jsonString(value);
  return jsonRequest(std::move(url), members);
}

class AliyunDrive : public LinkedDrive {
public:
  explicit AliyunDrive(const Settings &settings)
      : LinkedDrive(kFaults), driveType_(settings.text("drive_type")),
        login_(settings, "openapi.alipan.com/oauth/access_token", tokenRequest) {
    if (driveType_ != "default" && driveType_ != "backup" && driveType_ != "resource")
      throw configError("drive_type is invalid.");
    if (!settings.has("client_id") || !settings.has("client_secret") || !settings.has("refresh_token"))
      settings.require("access_token",
                       "access_token and a set of client_id, client_secret, and refresh_token are both missing.");
  }

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    const Item item = lookUp(folder, stop);
    if (!item.metadata.dir) throw notAFolder();
    followPages([&](const std::string &marker) {
      const Json page = ask(
          "list", {{"parent_file_id", jsonString(item.id)}, {"limit", "100"}, {"marker", jsonString(marker)}}, stop);
      return offer(page["items"], typedEntry, sink) ? page["next_marker"].text() : "";
    });
  }

  std::string presign(const std::string &path, uint64_t seconds, const Stop &stop) override {
    if (seconds > kMaxLinkSeconds) throw Error(ErrorKind::Unsupported, "a link of this service lasts 4 hours at most");
    return linkTo(lookUp(path, stop), seconds, stop).text();
  }

private:
  struct Item {
    std::string id;
    Metadata metadata;
  };

  Metadata describe(const std::string &path, const Stop &stop) override { return lookUp(path, stop).metadata; }

  HttpRequest fetchLink(const std::string &path, const Stop &stop) override {
    try {
      if (const auto known = files_.find(path)) return {.url = linkTo(*known, kMaxLinkSeconds, stop)};
    } catch (const Error &error) {
      if (error.kind != ErrorKind::NotFound) throw;
    }
    return {.url = linkTo(lookUp(path, stop), kMaxLinkSeconds, stop)};
  }

  Url linkTo(const Item &item, uint64_t seconds, const Stop &stop) {
    if (item.metadata.dir) throw notAFile();
    const Json link =
        ask("getDownloadUrl", {{"file_id", jsonString(item.id)}, {"expire_sec", std::to_string(seconds)}}, stop);
    return parseLink(api_, link["url"].text());
  }

  Item lookUp(const std::string &path, const Stop &stop) {
    if (path.empty()) return {"root", {.dir = true}};
    files_.forget(path);
    const Json answer = ask("get_by_path", {{"file_path", jsonString("/" + path)}}, stop);
    const Item item{requiredText(answer, "file_id"), typedEntry(answer).metadata};
    return item.metadata.dir ? item : files_.put(path, item);
  }

  Json ask(const char *route, Pairs arguments, const Stop &stop) {
    arguments.emplace_back("drive_id", jsonString(driveId_.get(stop, [&] { return findDrive(stop); })));
    return call(jsonRequest(api_ / "openFile" / route, arguments), stop).json();
  }

  Expiring<std::string>::Lease findDrive(const Stop &stop) {
    const Json id = call(jsonRequest(api_ / "user/getDriveInfo", {}), stop).json()[driveType_ + "_drive_id"];
    if (id.text().empty()) throw Error(ErrorKind::NotFound, "the account has no " + driveType_ + " drive");
    return {id.text()};
  }

  AccessToken logIn(const Stop &stop) override { return login_.next(stop); }

  Complaint complaintIn(const Json &answer) const override { return {answer["code"].text(), answer["message"].text()}; }

  const Url api_ = parseEndpoint("openapi.alipan.com/adrive/v1.0");
  const std::string driveType_;
  OauthLogin login_;
  Expiring<std::string> driveId_;
  PathCache<Item> files_;
};

} // namespace

const Scheme kAliyunDrive{kSettings, makeService<AliyunDrive>};

} // namespace Cloud
