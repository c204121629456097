// An FTP server, in the clear or over TLS.
#include "storage/schemes.h"
#include "storage/shared/ftp_listing.h"
#include "storage/shared/login_root.h"
#include "transport/transfer.h"
#include "util/encoding.h"
#include "util/text.h"

#include <atomic>

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {{"endpoint"}, {"user"}, {"password", Setting::Secret}};

Url serverOf(const Settings &settings) {
  const std::string endpoint = settings.require("endpoint");
  std::string address = endpoint;
  const size_t mark = address.find("://"), hostAt = mark == address.npos ? 0 : mark + 3;
  if (hostAt == address.size() || address[hostAt] == ':' || address[hostAt] == '/') address.insert(hostAt, "127.0.0.1");

  Url url = parseEndpoint(address, "ftp");
  if (url.scheme != "ftp" && url.scheme != "ftps")
    throw configError("endpoint is unsupported or invalid").with("endpoint", endpoint);
  if (url.port == 0) url.port = 21;
  url.user = settings.text("user", url.user);
  url.password = settings.text("password", url.password);
  return url;
}

/// A transfer whose failures say what the server's reply means.
class FtpTransfer : public Transfer {
public:
  FtpTransfer(IdlePool<CurlSession> &pool, const Url &url, Stop stop) : Transfer(pool, url, std::move(stop)) {
    lineListener_ = [this](std::string_view line) {
      // A reply's last line begins with its code and a space, which the line has lost if nothing follows; the lines
      // before begin with the code and a dash, or with anything else.
      const bool coded = line.size() == 3 || (line.size() > 3 && (line[3] == ' ' || line[3] == '-'));
      const auto code = coded ? parseDecimal(line.substr(0, 3)) : std::nullopt;
      if (code >= 400u) refusal_ = repairUtf8(line);
      if (line.starts_with("213 ")) sizeAnswer_ = trimSpace(line.substr(4));
      // The facts of a path, in answer to MLST, are the line after "250-".
      if (!code && factsNext_) facts_ = line;
      factsNext_ = line.starts_with("250-");
      if (factsNext_) facts_.clear();
      if (code && (line.size() == 3 || line[3] == ' ')) lastReply_ = *code;
    };
  }

  /// libcurl follows a range with ABOR and does not always take the reply, which the next command would get.
  void limitTo(ByteRange range) {
    // libcurl takes an answer to SIZE that it cannot read for 0, and would then read nothing. Without SIZE it sends no
    // REST either, so that goes ahead of RETR here, and the file is read until the server ends it.
    set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    if (range.offset > 0) addPrequote("REST " + std::to_string(range.offset));
    set(CURLOPT_RANGE, (std::to_string(range.offset) + "-" + std::to_string(range.last())).c_str());
    distrustConnection();
  }

  /// Closes the connection at the end: the server may still be sending what nobody reads.
  void abandon() { distrustConnection(); }

  /// Reads on to the end of what the server sends, up to `limit` bytes, so that the connection can serve the next
  /// call: some servers allow a client one connection, and count a closed one for a while.
  void drain(uint64_t limit) {
    try {
      for (std::string_view bytes; !(bytes = next()).empty(); limit -= bytes.size())
        if (bytes.size() > limit) return abandon();
    } catch (const Error &) {
      abandon();
    }
  }

  /// From the latest answer to SIZE; nothing when there was none, or none that can be read.
  std::optional<uint64_t> announcedFileSize() const { return parseSize(sizeAnswer_); }
  /// The line of facts of the latest reply that held one, and the code of the latest reply.
  std::string_view facts() const { return facts_; }
  unsigned lastReply() const { return lastReply_; }

  std::string_view next() override {
    try {
      return Transfer::next();
    } catch (const Error &) {
      const CURLcode code = result();
      const bool refused = code == CURLE_LOGIN_DENIED || code == CURLE_REMOTE_ACCESS_DENIED ||
                           code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE;
      const bool startsBeyondEnd = code == CURLE_BAD_DOWNLOAD_RESUME || (refused && refusal_.starts_with("554"));
      if (startsBeyondEnd) return {};
      if (refused && refusal_.starts_with('5')) throw Error(kindOfRefusal(), "the server refused").causedBy(refusal_);
      distrustConnection();
      throw;
    }
  }

private:
  ErrorKind kindOfRefusal() const {
    if (result() == CURLE_LOGIN_DENIED || refusal_.starts_with("530") || contains(lowerCased(refusal_), "denied"))
      return ErrorKind::PermissionDenied;
    if (refusal_.starts_with("500") || refusal_.starts_with("502")) return ErrorKind::Unsupported;
    return refusal_.starts_with("550") ? ErrorKind::NotFound : ErrorKind::Unexpected;
  }

  /// The latest negative reply.
  std::string refusal_;
  std::string sizeAnswer_;
  std::string facts_;
  bool factsNext_ = false;
  unsigned lastReply_ = 0;
};

/// What `ask` returns; nothing where the server has no such path.
template <class Ask>
auto unlessMissing(const Ask &ask) -> decltype(ask()) {
  try {
    return ask();
  } catch (const Error &error) {
    if (error.kind != ErrorKind::NotFound) throw;
    return {};
  }
}

/// Hands each line that `stream` sends to `take`, without its line ending, until `take` returns false; false then.
/// A line longer than any name needs is left out, and held no further than that.
bool eachLine(ByteStream &stream, const std::function<bool(std::string_view)> &take) {
  constexpr size_t kMaxLine = 64 << 10;
  std::string pending;
  bool overlong = false;
  for (std::string_view bytes; !(bytes = stream.next()).empty();) {
    while (!bytes.empty()) {
      const size_t end = std::min(bytes.find('\n'), bytes.size());
      if (!overlong && pending.size() + end > kMaxLine) {
        overlong = true;
        pending.clear();
      }
      if (end == bytes.size()) {
        if (!overlong) pending += bytes;
        break;
      }
      const std::string_view line = pending.empty() ? bytes.substr(0, end) : (pending += bytes.substr(0, end));
      if (!overlong && !take(trimEnd(line, '\r'))) return false;
      pending.clear();
      overlong = false;
      bytes.remove_prefix(end + 1);
    }
  }
  return overlong || pending.empty() || take(trimEnd(pending, '\r'));
}

class Ftp : public Service {
public:
  explicit Ftp(const Settings &settings) : server_(serverOf(settings)), root_(loginRoot(settings)) {}

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    const std::string prefix = folder.empty() ? "" : folder + "/";
    std::string plainFile;
    // Of the listing's items, those already handed on; a listing is read again only when it holds more than the room.
    for (size_t given = 0;;) {
      const auto [more, whole] = listFrom(prefix, given, plainFile, sink, stop);
      if (!more || whole) break;
    }
    if (!plainFile.empty()) learnWhetherSizesAreTold(prefix + plainFile, stop);
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    if (const auto found = lookUp(path, stop)) return *found;
    // Some servers refuse SIZE for a file that is there as for one that is not: unless this one has told a size, the
    // folder's listing tells.
    if (sizeAnswered_) throw Error(ErrorKind::NotFound, "no such file");
    return findInParent(path, stop);
  }

  std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &stop) override {
    auto transfer = prepare(path, stop);
    transfer->limitTo(range);
    return transfer;
  }

private:
  /// For a file, or with a slash at the end for a folder.
  std::unique_ptr<FtpTransfer> prepare(const std::string &path, const Stop &stop) {
    const std::string whole = root_ + path;
    if (breaksLine(whole + server_.user + server_.password))
      throw Error(ErrorKind::PermissionDenied, "an FTP command cannot hold a line break");

    // TLS is agreed on after connecting, except on the port that is set aside for TLS from the start.
    constexpr uint16_t kImplicitTlsPort = 990;
    const bool tls = server_.scheme == "ftps";
    const Url url{.scheme = tls && server_.port == kImplicitTlsPort ? "ftps" : "ftp",
                  .host = server_.host,
                  .port = server_.port,
                  .path = "/" + percentEncode(whole, "/")};
    auto transfer = std::make_unique<FtpTransfer>(sessions_, url, stop);
    transfer->set(CURLOPT_PROXY, "");
    transfer->set(CURLOPT_USE_SSL, static_cast<long>(tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    transfer->set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    if (!server_.user.empty()) {
      transfer->set(CURLOPT_USERNAME, server_.user.c_str());
      transfer->set(CURLOPT_PASSWORD, server_.password.c_str());
    }
    return transfer;
  }

  /// What SIZE, MLST and entering the path tell of it, each on the connection that the one before used; nothing when
  /// none of them knows it, and NotFound where MLST says so.
  std::optional<Metadata> lookUp(const std::string &path, const Stop &stop) {
    if (const auto size = unlessMissing([&] { return probe(path, stop); })) {
      sizeAnswered_ = true;
      return Metadata{.size = *size};
    }
    if (knowsMlst_)
      if (const auto told = facts(path, stop)) return told;
    return unlessMissing([&] {
      probe(path + "/", stop);
      return std::optional(Metadata{.dir = true});
    });
  }

  /// Asks for a file's size, or enters a folder.
  std::optional<uint64_t> probe(const std::string &path, const Stop &stop) {
    const auto transfer = prepare(path, stop);
    transfer->set(CURLOPT_NOBODY, 1L);
    transfer->readAll();
    return transfer->announcedFileSize();
  }

  /// From MLST in the path's folder: a folder, or a file of known size; NotFound where the server says so, and
  /// nothing where MLST does not tell.
  std::optional<Metadata> facts(const std::string &path, const Stop &stop) {
    const size_t nameAt = path.rfind('/') + 1;
    const auto transfer = prepare(path.substr(0, nameAt), stop);
    transfer->set(CURLOPT_NOBODY, 1L);
    transfer->addPrequote("*MLST " + path.substr(nameAt));
    transfer->readAll();
    const unsigned reply = transfer->lastReply();
    if (reply == 500 || reply == 502) knowsMlst_ = false;
    if (reply == 550) throw Error(ErrorKind::NotFound, "no such file");
    const auto item = reply == 250 ? parseMlstLine(transfer->facts()) : std::nullopt;
    if (!item || item->link || (!item->entry.metadata.dir && !item->entry.metadata.size)) return std::nullopt;
    return item->entry.metadata;
  }

  /// For a server that knows neither SIZE nor MLST.
  Metadata findInParent(const std::string &path, const Stop &stop) {
    const size_t nameAt = path.rfind('/') + 1;
    const std::string prefix = path.substr(0, nameAt);
    std::optional<FtpEntry> found;
    std::string plainFile;
    eachListed(prefix, stop, [&](const FtpEntry &item) {
      if (item.entry.name == path.substr(nameAt)) found = item;
      if (plainFile.empty() && isPlainFile(item)) plainFile = item.entry.name;
      return !found;
    });
    if (found && !found->link) return found->entry.metadata;
    if (!plainFile.empty()) learnWhetherSizesAreTold(prefix + plainFile, stop);
    // A link that neither SIZE nor entering it could follow leads nowhere.
    throw Error(ErrorKind::NotFound, "no such file");
  }

  static bool isPlainFile(const FtpEntry &item) { return !item.link && !item.entry.metadata.dir; }

  /// Asks a file that a listing named for its size, once: whether the server tells sizes decides whether a stat that
  /// finds none need list the folder.
  void learnWhetherSizesAreTold(const std::string &file, const Stop &stop) {
    if (sizeAnswered_ || sizeAsked_) return;
    try {
      if (probe(file, stop)) sizeAnswered_ = true;
      sizeAsked_ = true;
    } catch (const Error &error) {
      // The listing has its answer; a connection that failed may serve the next time.
      sizeAsked_ = !error.temporary;
    }
  }

  /// Hands the items of a folder from the `given`th on to `sink`, and counts them in. Whether the sink wants more, and
  /// whether the listing was read to its end.
  std::pair<bool, bool> listFrom(const std::string &prefix, size_t &given, std::string &plainFile,
                                 const EntrySink &sink, const Stop &stop) {
    // A link is followed once the listing has ended, on the connection that it held: some servers allow no second.
    // The items from the first link on wait for that, in the listing's order and a bounded room.
    constexpr size_t kRoom = 8 << 20;
    std::vector<FtpEntry> held;
    size_t seen = 0, room = 0;
    bool more = true, whole = true;
    eachListed(prefix, stop, [&](FtpEntry &item) {
      if (plainFile.empty() && isPlainFile(item)) plainFile = item.entry.name;
      if (seen++ < given) return true;
      if (held.empty() && !item.link) {
        ++given;
        return more = sink(std::move(item.entry));
      }
      room += sizeof(FtpEntry) + item.entry.name.size();
      if (room > kRoom && !held.empty()) return whole = false;
      held.push_back(std::move(item));
      return true;
    });
    for (auto item = held.begin(); more && item != held.end(); ++item) {
      if (item->link) followLink(prefix, item->entry, stop);
      ++given;
      more = sink(std::move(item->entry));
    }
    return {more, whole};
  }

  void followLink(const std::string &prefix, Entry &link, const Stop &stop) {
    try {
      link.metadata = lookUp(prefix + link.name, stop).value_or(Metadata{});
    } catch (const Error &error) {
      if (error.temporary) throw;
      link.metadata = {};
    }
  }

  /// Hands the items of a folder to `take` as their lines arrive, until it returns false: a listing holds a line at a
  /// time, however long it is.
  void eachListed(const std::string &prefix, const Stop &stop, const std::function<bool(FtpEntry &)> &take) {
    // What the rest of a listing cut short may hold for the connection to be kept.
    constexpr uint64_t kMaxDrained = 4 << 20;
    const bool mlsd = knowsMlsd_;
    bool heard = false;
    try {
      const auto transfer = prepare(prefix, stop);
      if (mlsd) transfer->set(CURLOPT_CUSTOMREQUEST, "MLSD");
      const auto taken = [&](std::string_view line) {
        heard = true;
        auto item = (mlsd ? parseMlsdLine : parseListLine)(line);
        try {
          return !item || take(*item);
        } catch (...) {
          // What nobody read of the listing would come before the next reply.
          transfer->abandon();
          throw;
        }
      };
      if (!eachLine(*transfer, taken)) transfer->drain(kMaxDrained);
    } catch (const Error &error) {
      if (!mlsd || heard || error.kind != ErrorKind::Unsupported) throw;
      knowsMlsd_ = false;
      eachListed(prefix, stop, take);
    }
  }

  const Url server_;
  const std::string root_;
  std::atomic<bool> knowsMlsd_ = true, knowsMlst_ = true;
  /// Once a server has told a file's size, its refusal of SIZE says that the file is not there.
  std::atomic<bool> sizeAnswered_ = false, sizeAsked_ = false;
  IdlePool<CurlSession> sessions_;
};

} // namespace

const Scheme kFtp{.settings = kSettings, .make = makeService<Ftp>, .appliesRoot = true};

} // namespace Cloud
