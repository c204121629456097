// The primary mount of a Koofr account.
#include "storage/schemes.h"
#include "storage/shared/drive.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {{"endpoint"}, {"email"}, {"password", Setting::Secret}};

constexpr KnownFault kFaults[] = {
    {"NotDir", ErrorKind::NotADirectory},
    {"NotFile", ErrorKind::IsADirectory},
    {"InvalidPath", ErrorKind::NotFound},
};

class Koofr : public Drive {
public:
  explicit Koofr(const Settings &settings)
      : Drive(kFaults), endpoint_(parseEndpoint(settings.require("endpoint"))), email_(settings.require("email")),
        password_(settings.require("password")) {}

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    // One request brings the whole folder in its "files" array, so there is no paging here. The
    // sink gets the entries through typedEntry, which stat uses too.
    offer(get(urlOf(endpoint_, "list", folder, stop), {}, stop)["files"], typedEntry, sink);
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    return typedEntry(get(urlOf(endpoint_, "info", path, stop), {}, stop)).metadata;
  }

  std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &stop) override {
    return readFrom(urlOf(endpoint_ / "content", "get", path, stop), range, stop);
  }

private:
  Url urlOf(const Url &base, const char *action, const std::string &path, const Stop &stop) {
    // The mount's id is part of the address, so the first call may send a request of its own
    // through findMount. mountId_ keeps the answer for later calls.
    Url url = base / "api/v2/mounts" / mountId_.get(stop, [&] { return findMount(stop); }) / "files" / action;
    // The slash in front turns the empty path of the root into "/", and "a/b" into "/a/b".
    url.addQuery({{"path", "/" + path}});
    return url;
  }

  Expiring<std::string>::Lease findMount(const Stop &stop) {
    std::optional<std::string> id;
    get(endpoint_ / "api/v2/mounts", {}, stop)["mounts"].each([&](const Json &mount) {
      // Returning false ends the walk, so the first primary mount wins and a later one is not
      // looked at.
      if (mount["isPrimary"].isTrue()) id = requiredText(mount, "id");
      return !id;
    });
    if (!id) throw Error(ErrorKind::NotFound, "the account has no primary mount");
    return {*id};
  }

  /// An application password goes with every request, so there is no session to open.
  AccessToken logIn(const Stop &) override { return {basicAuthorization(email_, password_)}; }

  void authorize(HttpRequest &request, const std::string &token) const override {
    // The token is the complete header value that logIn built, so no scheme word is put before it.
    request.headers["authorization"] = token;
  }

  const Url endpoint_;
  const std::string email_, password_;
  Expiring<std::string> mountId_;
};

} // namespace

const Scheme kKoofr{kSettings, makeService<Koofr>};

} // namespace Cloud
