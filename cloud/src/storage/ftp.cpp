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
      if (parseDecimal(line.substr(0, 3)) >= 400u) refusal_ = repairUtf8(line);
      if (line.starts_with("213 ")) sizeAnswer_ = trimSpace(line.substr(4));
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

  /// From the latest answer to SIZE; nothing when there was none, or none that can be read.
  std::optional<uint64_t> announcedFileSize() const { return parseSize(sizeAnswer_); }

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
};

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
    eachListed(prefix, stop, [&](FtpEntry &item) {
      if (item.link) followLink(prefix, item.entry, stop);
      return sink(std::move(item.entry));
    });
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    try {
      if (const auto size = probe(path, stop)) return {.size = *size};
    } catch (const Error &error) {
      if (error.kind != ErrorKind::NotFound) throw;
      try {
        probe(path + "/", stop);
        return {.dir = true};
      } catch (const Error &notAFolder) {
        // Some servers refuse SIZE for a file that is there as for one that is not: the folder's listing tells.
        if (notAFolder.kind != ErrorKind::NotFound) throw;
      }
    }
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

  /// Asks for a file's size, or enters a folder.
  std::optional<uint64_t> probe(const std::string &path, const Stop &stop) {
    const auto transfer = prepare(path, stop);
    transfer->set(CURLOPT_NOBODY, 1L);
    transfer->readAll();
    return transfer->announcedFileSize();
  }

  /// For a server that knows no SIZE.
  Metadata findInParent(const std::string &path, const Stop &stop) {
    const size_t nameAt = path.rfind('/') + 1;
    std::optional<Metadata> found;
    eachListed(path.substr(0, nameAt), stop, [&](const FtpEntry &item) {
      if (item.entry.name == path.substr(nameAt)) found = item.entry.metadata;
      return !found;
    });
    if (!found) throw Error(ErrorKind::NotFound, "no such file");
    return *found;
  }

  void followLink(const std::string &prefix, Entry &link, const Stop &stop) {
    try {
      link.metadata = stat(prefix + link.name, stop);
    } catch (const Error &error) {
      if (error.temporary) throw;
      link.metadata = {};
    }
  }

  /// Hands the items of a folder to `take` as their lines arrive, until it returns false: a listing holds a line at a
  /// time, however long it is.
  void eachListed(const std::string &prefix, const Stop &stop, const std::function<bool(FtpEntry &)> &take) {
    const bool mlsd = knowsMlsd_;
    bool heard = false;
    try {
      const auto transfer = prepare(prefix, stop);
      if (mlsd) transfer->set(CURLOPT_CUSTOMREQUEST, "MLSD");
      const auto taken = [&](std::string_view line) {
        heard = true;
        auto item = (mlsd ? parseMlsdLine : parseListLine)(line);
        return !item || take(*item);
      };
      bool whole = false;
      try {
        whole = eachLine(*transfer, taken);
      } catch (const Error &) {
        transfer->abandon();
        throw;
      }
      if (!whole) transfer->abandon();
    } catch (const Error &error) {
      if (!mlsd || heard || error.kind != ErrorKind::Unsupported) throw;
      knowsMlsd_ = false;
      eachListed(prefix, stop, take);
    }
  }

  const Url server_;
  const std::string root_;
  std::atomic<bool> knowsMlsd_ = true;
  IdlePool<CurlSession> sessions_;
};

} // namespace

const Scheme kFtp{.settings = kSettings, .make = makeService<Ftp>, .appliesRoot = true};

} // namespace Cloud
