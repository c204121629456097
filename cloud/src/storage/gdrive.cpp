// Google Drive, by version 3 of its API, which knows files by their ids alone.
#include "storage/schemes.h"
#include "storage/shared/drive.h"
#include "storage/shared/oauth_login.h"
#include "storage/shared/path_cache.h"
#include "transport/http_range.h"
#include "util/text.h"

namespace Cloud {

namespace {

// Translates paths into file ids, by searching one folder after another, and then works on the
// ids. lookUp drives this through findIn and search, and keeps what it finds in items_. Listing
// and stat look the item itself up afresh, while read first tries an id from the cache. Shortcuts
// are replaced by their targets as soon as an answer is parsed, in Item::from.
constexpr Setting kSettings[] = {kAccessToken, kRefreshToken, kClientId, kClientSecret};

/// All of these come with status 403.
constexpr KnownFault kFaults[] = {
    {"rateLimitExceeded", ErrorKind::RateLimited},   {"userRateLimitExceeded", ErrorKind::RateLimited},
    {"dailyLimitExceeded", ErrorKind::RateLimited},  {"downloadQuotaExceeded", ErrorKind::RateLimited},
    {"fileNotDownloadable", ErrorKind::Unsupported},
};

/// A shortcut stands for its target, whose size it does not tell.
struct Item {
  // For a shortcut, the id and type are the target's, so a shortcut to a folder can be listed and
  // searched like the folder itself.
  static Item from(const Json &file) {
    const Json target = file["shortcutDetails"];
    const std::string type = (target ? target["targetMimeType"] : file["mimeType"]).text();
    return {target ? requiredText(target, "targetId") : requiredText(file, "id"),
            folderOrFile(type == "application/vnd.google-apps.folder", file["size"]), static_cast<bool>(target)};
  }

  std::string id;
  Metadata metadata;
  bool isShortcut = false;
};

Entry entryOf(const Json &file) { return {file["name"].text(), Item::from(file).metadata}; }

/// As a string of the search language.
std::string literal(const std::string &text) {
  std::string escaped;
  // Puts a backslash before each quote or backslash, so a name such as it's cannot end the string
  // early: it becomes 'it\'s'.
  for (const char c : text) (escaped += c == '\'' || c == '\\' ? "\\" : "") += c;
  return "'" + escaped + "'";
}

class Gdrive : public Drive {
public:
  explicit Gdrive(const Settings &settings) : Drive(kFaults), login_(settings, "oauth2.googleapis.com/token") {
    requireOneToken(settings);
    requireClientSecret(settings);
  }

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    const Item item = lookUp(folder, stop);
    if (!item.metadata.dir) throw notAFolder();
    search(item, "", stop, [&](const Json &files) { return offer(files, entryOf, sink); });
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    const Item item = lookUp(path, stop);
    // A folder or an ordinary file is fully described by the search. A shortcut to a file costs
    // one more request, to the target, for its size.
    if (item.metadata.dir || !item.isShortcut) return item.metadata;
    return folderOrFile(false, get(urlOf(item), {{"fields", "size"}}, stop)["size"]);
  }

  std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &stop) override {
    return readHttpRange(range, [=, this](const std::string &bytes) {
      try {
        // A cached id saves the search. If it is no longer found, or the cache holds a folder, the
        // path is looked up anew below; other errors go to the caller.
        if (const auto known = items_.find(path); known && !known->metadata.dir) return download(*known, bytes, stop);
      } catch (const Error &error) {
        if (error.kind != ErrorKind::NotFound) throw;
      }
      return download(lookUp(path, stop), bytes, stop);
    });
  }

private:
  HttpResponse download(const Item &item, const std::string &bytes, const Stop &stop) {
    if (item.metadata.dir) throw notAFile();
    Url url = urlOf(item);
    // Asks for the file's bytes; without it the answer would be its metadata.
    url.addQuery({{"alt", "media"}});
    return call({"GET", url, {{"range", bytes}}}, stop);
  }

  /// The item as it is now. The folder that holds it is taken from the cache, unless the item is not found there.
  Item lookUp(const std::string &path, const Stop &stop) {
    // Forgotten first, so that a path that is gone does not keep its old id.
    items_.forget(path);
    const size_t slash = path.rfind('/');
    if (const auto parent = slash == path.npos ? std::nullopt : items_.find(path.substr(0, slash)))
      if (const auto item = findIn(*parent, path.substr(slash + 1), stop)) return items_.put(path, *item);

    // The API accepts "root" as the id of the top folder. For "a/b/c" the walk finds and caches
    // "a", "a/b" and "a/b/c" in turn, replacing parents that had gone stale.
    Item item{"root", {.dir = true}};
    for (const std::string_view name : split(path, '/')) {
      const auto child = findIn(item, std::string(name), stop);
      if (!child) throw Error(ErrorKind::NotFound, "no such file or folder");
      // Each name is a view into path, so the distance from the path's start to the name's end
      // gives the prefix: for "b" in "a/b/c" that is 3 characters, "a/b".
      item = items_.put(std::string(path.data(), name.data() + name.size()), *child);
    }
    return item;
  }

  /// The search ignores letter case, and names need not be unique: the latest of exactly that name is taken.
  std::optional<Item> findIn(const Item &folder, const std::string &name, const Stop &stop) {
    std::optional<Item> found;
    const auto pick = [&](const Json &files) {
      return files.each([&](const Json &file) {
        // The search sorts by modification time, newest first, so the first exact match is the
        // latest. Stopping there also spares the remaining pages.
        if (file["name"].text() == name) found = Item::from(file);
        return !found;
      });
    };
    try {
      if (folder.metadata.dir) search(folder, " and name = " + literal(name), stop, pick);
    } catch (const Error &error) {
      // A folder that is gone counts as not holding the item, which lets lookUp fall back from a
      // cached parent to the walk from the root.
      if (error.kind != ErrorKind::NotFound) throw;
    }
    return found;
  }

  /// Hands pages of the folder's items to `take` for as long as it returns true.
  void search(const Item &folder, const std::string &condition, const Stop &stop,
              const std::function<bool(const Json &files)> &take) {
    followPages([&](const std::string &pageToken) {
      // The fields asked for below are those that Item::from, entryOf and findIn read; one that is
      // read but not listed there would be missing from the answer.
      Pairs query{{"q", literal(folder.id) + " in parents and trashed = false" + condition},
                  {"fields", "nextPageToken,files(id,name,mimeType,size,shortcutDetails)"},
                  {"orderBy", "modifiedTime desc"},
                  {"pageSize", "1000"},
                  {"includeItemsFromAllDrives", "true"}};
      if (!pageToken.empty()) query.emplace_back("pageToken", pageToken);
      const Json page = get(files_, query, stop);
      // An empty token ends the paging, whether because take has had enough or because the last
      // page brings none.
      return take(page["files"]) ? page["nextPageToken"].text() : "";
    });
  }

  Url urlOf(const Item &item) const { return files_ / item.id; }

  AccessToken logIn(const Stop &stop) override { return login_.next(stop); }

  Complaint complaintIn(const Json &answer) const override {
    std::string reason;
    answer["error"]["errors"].each([&](const Json &first) {
      reason = first["reason"].text();
      // Stops after the first error, whose reason is the word to compare with kFaults.
      return false;
    });
    return {reason, answer["error"]["message"].text()};
  }

  const Url files_ = parseEndpoint("www.googleapis.com/drive/v3/files?supportsAllDrives=true");
  OauthLogin login_;
  // Paths to items as last found. Metadata here may be out of date, so stat does not answer from
  // it.
  PathCache<Item> items_;
};

} // namespace

const Scheme kGdrive{kSettings, makeService<Gdrive>};

} // namespace Cloud
