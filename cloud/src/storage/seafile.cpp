// One library on a Seafile server.
#include "storage/schemes.h"
#include "storage/shared/linked_drive.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {{"endpoint"}, {"username"}, {"password", Setting::Secret}, {"repo_name"}};

constexpr KnownFault kFaults[] = {{"440", ErrorKind::PermissionDenied}}; // The library is encrypted.

class Seafile : public LinkedDrive {
public:
  explicit Seafile(const Settings &settings)
      : LinkedDrive(kFaults), api_(parseEndpoint(settings.require("endpoint")) / "api2"),
        username_(settings.require("username")), password_(settings.require("password")),
        libraryName_(settings.require("repo_name")) {}

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    offer(ask("dir/", folder, {}, stop), typedEntry, sink);
  }

private:
  Metadata describe(const std::string &path, const Stop &stop) override {
    try {
      return typedEntry(ask("file/detail/", path, {}, stop)).metadata;
    } catch (const Error &error) {
      if (error.kind != ErrorKind::NotFound) throw;
    }
    // Asking for its folders alone keeps the answer short.
    ask("dir/", path, {{"t", "d"}}, stop);
    return {.dir = true};
  }

  HttpRequest fetchLink(const std::string &path, const Stop &stop) override {
    return {.url = parseLink(api_, ask("file/", path, {{"reuse", "1"}}, stop).text())};
  }

  Json ask(const char *route, const std::string &path, Pairs query, const Stop &stop) {
    query.emplace_back("p", "/" + path);
    return get(api_ / "repos" / libraryId_.get(stop, [&] { return findLibrary(stop); }) / route, query, stop);
  }

  Expiring<std::string>::Lease findLibrary(const Stop &stop) {
    std::optional<std::string> id;
    get(api_ / "repos/", {}, stop).each([&](const Json &library) {
      if (library["name"].text() == libraryName_) id = requiredText(library, "id");
      return !id;
    });
    if (!id) throw Error(ErrorKind::NotFound, "no such library").with("repo_name", libraryName_);
    return {*id};
  }

  AccessToken logIn(const Stop &stop) override {
    HttpResponse response =
        send(formRequest(api_ / "auth-token/", {{"username", username_}, {"password", password_}}), stop);
    if (response.ok()) return {requiredText(response.json(), "token")};
    Error error = failureOf(response).error;
    if (response.status() == 400) error.kind = ErrorKind::PermissionDenied;
    throw error;
  }

  void authorize(HttpRequest &request, const std::string &token) const override {
    request.headers["authorization"] = "Token " + token;
  }

  Complaint complaintIn(const Json &answer) const override {
    return {"", answer["error_msg"].text() + answer["detail"].text() + answer["non_field_errors"].text()};
  }

  const Url api_;
  const std::string username_, password_, libraryName_;
  Expiring<std::string> libraryId_;
};

} // namespace

const Scheme kSeafile{kSettings, makeService<Seafile>};

} // namespace Cloud
