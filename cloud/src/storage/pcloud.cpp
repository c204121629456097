// pCloud, whose API tells of a failure in an answer with status 200.
#include "storage/schemes.h"
#include "storage/shared/linked_drive.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {{"endpoint"}, {"username"}, {"password", Setting::Secret}};

constexpr KnownFault kFaults[] = {
    {"1000", ErrorKind::PermissionDenied, true}, // Log in required.
    {"2000", ErrorKind::PermissionDenied, true}, // Log in failed.
    {"2003", ErrorKind::PermissionDenied},       // Access denied.
    {"2297", ErrorKind::PermissionDenied},       // A second factor is required.
    {"2002", ErrorKind::NotFound},               // A parent folder does not exist.
    {"2005", ErrorKind::NotFound},               // The folder does not exist.
    {"2009", ErrorKind::NotFound},               // The file does not exist.
    {"2010", ErrorKind::NotFound},               // Invalid path.
    {"2055", ErrorKind::NotFound},               // No such file or folder.
    {"4000", ErrorKind::RateLimited},            // Too many logins.
    {"5000", ErrorKind::Unexpected},             // Internal error.
    {"5002", ErrorKind::Unexpected},             // No server is available.
};

Entry entryOf(const Json &item) { return {item["name"].text(), folderOrFile(item["isfolder"].isTrue(), item["size"])}; }

class Pcloud : public LinkedDrive {
public:
  explicit Pcloud(const Settings &settings)
      : LinkedDrive(kFaults), api_(parseEndpoint(settings.require("endpoint"))),
        username_(settings.require("username")), password_(settings.require("password")) {}

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    offer(ask("listfolder", folder, stop)["metadata"]["contents"], entryOf, sink);
  }

private:
  Metadata describe(const std::string &path, const Stop &stop) override {
    return entryOf(ask("stat", path, stop)["metadata"]).metadata;
  }

  HttpRequest fetchLink(const std::string &path, const Stop &stop) override {
    const Json link = ask("getfilelink", path, stop);
    std::string host;
    link["hosts"].each([&](const Json &first) { return (host = first.text()).empty(); });
    return {.url = parseLink(api_, host.empty() ? "" : "//" + host + requiredText(link, "path"))};
  }

  /// In a form, which keeps the token out of the URL.
  Json ask(const char *method, const std::string &path, const Stop &stop) {
    return call(formRequest(api_ / method, {{"path", "/" + path}}), stop).json();
  }

  AccessToken logIn(const Stop &stop) override {
    // The token is never handed back, so it should not outlive the handle by much.
    constexpr std::chrono::seconds kLifetime = std::chrono::days(1);
    const Pairs fields{{"getauth", "1"},
                       {"username", username_},
                       {"password", password_},
                       {"authexpire", std::to_string(kLifetime.count())}};
    HttpResponse response = send(formRequest(api_ / "userinfo", fields), stop);
    if (!succeeded(response)) throw failureOf(response).error;
    return {requiredText(response.json(), "auth"), kLifetime};
  }

  void authorize(HttpRequest &request, const std::string &token) const override {
    request.body += "&" + encodePairs({{"auth", token}});
  }

  bool succeeded(HttpResponse &response) const override {
    return response.ok() && response.json()["result"].number() == 0u;
  }

  Complaint complaintIn(const Json &answer) const override { return {answer["result"].text(), answer["error"].text()}; }

  const Url api_;
  const std::string username_, password_;
};

} // namespace

const Scheme kPcloud{kSettings, makeService<Pcloud>};

} // namespace Cloud
