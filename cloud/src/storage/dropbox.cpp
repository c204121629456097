// Dropbox, by version 2 of its HTTP API.
#include "storage/schemes.h"
#include "storage/shared/drive.h"
#include "storage/shared/oauth_login.h"
#include "util/encoding.h"

namespace Cloud {

namespace {

// Turns each file operation into a JSON call to the API host, except that file contents come from
// a separate download host. Paths go through pathArgument, answers through entryOf, and
// complaintIn draws from an error the tag that kFaults lists. Logging in is left to login_.
constexpr Setting kSettings[] = {kAccessToken, kRefreshToken, kClientId, kClientSecret};

/// All of these come with status 409.
constexpr KnownFault kFaults[] = {
    {"not_found", ErrorKind::NotFound},
    {"malformed_path", ErrorKind::NotFound},
    {"not_file", ErrorKind::IsADirectory},
    {"not_folder", ErrorKind::NotADirectory},
    {"restricted_content", ErrorKind::PermissionDenied},
    {"locked", ErrorKind::PermissionDenied},
    {"unsupported_file", ErrorKind::Unsupported},
    {"unsupported_content_type", ErrorKind::Unsupported},
};

// Whatever is not tagged "folder" counts as a file.
Entry entryOf(const Json &item) {
  return {item["name"].text(), folderOrFile(item[".tag"].text() == "folder", item["size"])};
}

/// The root is the empty path, not "/".
Pairs pathArgument(const std::string &path) { return {{"path", jsonString(path.empty() ? "" : "/" + path)}}; }

class Dropbox : public Drive {
public:
  explicit Dropbox(const Settings &settings) : Drive(kFaults), login_(settings, "api.dropboxapi.com/oauth2/token") {
    requireOneToken(settings, "can not");
    requireClientSecret(settings);
  }

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    // The cursor is empty for the first page, which names the folder; later pages are asked for by
    // cursor alone.
    followPages([&](const std::string &cursor) {
      const Json page = cursor.empty() ? ask("list_folder", pathArgument(folder), stop)
                                       : ask("list_folder/continue", {{"cursor", jsonString(cursor)}}, stop);
      // No further page is asked for once the sink has had enough or has_more is not true.
      // Otherwise the cursor is required, since an empty one stands for the first page.
      return offer(page["entries"], entryOf, sink) && page["has_more"].isTrue() ? requiredText(page, "cursor") : "";
    });
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    return entryOf(ask("get_metadata", pathArgument(path), stop)).metadata;
  }

  std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &stop) override {
    Url url = download_;
    // Unlike the Dropbox-API-Arg header, the query may hold any character.
    url.addQuery({{"arg", jsonObject(pathArgument(path))}});
    return readFrom(url, range, stop);
  }

private:
  // The values in the arguments are JSON already, hence the jsonString calls where they are made.
  Json ask(const char *route, const Pairs &arguments, const Stop &stop) {
    return call(jsonRequest(api_ / route, arguments), stop).json();
  }

  AccessToken logIn(const Stop &stop) override { return login_.next(stop); }

  Complaint complaintIn(const Json &answer) const override {
    // The useful tag may lie one level down: for an error tagged "path" whose "path" member is
    // tagged "not_found", the cause is "not_found". Without such a member the error's own tag is
    // taken.
    const Json error = answer["error"], cause = error["path"] ? error["path"] : error;
    return {cause[".tag"].text(), answer["user_message"]["text"].text()};
  }

  const Url api_ = parseEndpoint("api.dropboxapi.com/2/files");
  const Url download_ = parseEndpoint("content.dropboxapi.com/2/files/download");
  OauthLogin login_;
};

} // namespace

const Scheme kDropbox{kSettings, makeService<Dropbox>};

} // namespace Cloud
