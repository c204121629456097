#include "cloud/behaviour.h"
#include "storage/shared/ftp_listing.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "util/timeouts.h"

#include <csignal>
#include <filesystem>
#include <sstream>

using namespace testing;
using namespace std::chrono_literals;

namespace Testing {
namespace {

constexpr const char *kServer = R"(
import sys
from pyftpdlib import authorizers, filesystems, handlers, servers
folder, port, unknown, size, limit, lines, length, longAt, perClient = sys.argv[1:]
handler = handlers.FTPHandler
handler.auth_failed_timeout = 0.001
for command in unknown.split():
    del handler.proto_cmds[command]
for command in 'LIST', 'MLSD':
    setattr(handler, 'ftp_' + command, lambda self, path, command=command, answer=getattr(handler, 'ftp_' + command): (
        sys.stderr.write(command + ' of a folder\n'), answer(self, path))[1])
if size:
    handler.ftp_SIZE = lambda self, path: self.respond(size[1:])
if int(lines):
    filesystems.AbstractedFS.format_mlsx = lambda *args, **kwargs: (
        ('type=file;size=1; %s\r\n' % str(i).rjust(int(length) if int(longAt) in (-1, i) else 0, 'x')).encode()
        for i in range(int(lines)))
if int(limit):
    handlers.ThrottledDTPHandler.write_limit = int(limit)
    handler.dtp_handler = handlers.ThrottledDTPHandler
handler.authorizer = authorizers.DummyAuthorizer()
handler.authorizer.add_user('ann', 'p@ss word', folder)
servers.FTPServer.max_cons_per_ip = int(perClient)
servers.FTPServer(('127.0.0.1', int(port)), handler).serve_forever()
)";

/// How a server departs from pyftpdlib's own ways.
struct FtpQuirks {
  std::string unknownCommands;
  /// The reply to SIZE, in place of the server's own.
  std::optional<std::string> sizeReply;
  /// Of a data connection; 0 for as fast as it goes.
  int bytesPerSecond = 0;
  /// Every folder then lists that many files by MLSD, named by their numbers with "x" in front up to `nameLength`.
  int listedFiles = 0;
  int nameLength = 0;
  /// The one name that is `nameLength` long; -1 for all.
  int longNameAt = -1;
  /// The connections that a client may hold at once; 0 for any number.
  int connectionsPerClient = 0;
};

struct FtpPeer : FolderPeer {
  explicit FtpPeer(const Files &files, const FtpQuirks &quirks = {})
      : FolderPeer(files),
        server(python(kServer, {folder.path(), std::to_string(port), quirks.unknownCommands,
                                quirks.sizeReply ? "=" + *quirks.sizeReply : "", std::to_string(quirks.bytesPerSecond),
                                std::to_string(quirks.listedFiles), std::to_string(quirks.nameLength),
                                std::to_string(quirks.longNameAt), std::to_string(quirks.connectionsPerClient)})) {
    waitForPort(port, server);
    scheme = "ftp";
    options = {{"endpoint", loopbackUrl(port, "", "ftp")}, {"user", "ann"}, {"password", "p@ss word"}};
    wrongCredentials = {{"password", "wrong"}};
  }

  uint16_t port = freePort();
  Process server;
};

struct OldFtpPeer : FtpPeer {
  explicit OldFtpPeer(const Files &files) : FtpPeer(files, {.unknownCommands = "MLSD SIZE"}) {
    options["endpoint"] = ":" + std::to_string(port);
  }
};

size_t countOf(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != text.npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

/// Whether a socket of this machine listens on `port`.
bool listens(uint16_t port) {
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::istringstream table(readFile("/proc/net/tcp"));
  for (std::string slot, local, remote, state, rest; table >> slot >> local >> remote >> state && getline(table, rest);)
    if (local.ends_with(wanted) && state == "0A") return true;
  return false;
}

/// vsftpd, which knows no MLSD, serving its folder to "ftp" with the password "sesame". It logs every connection and
/// command.
struct VsftpdPeer : FolderPeer {
  VsftpdPeer(const Files &files, bool tls, const std::string &settings = "")
      : FolderPeer(files), server(configure(tls, settings)) {
    // Without a connection to find it listening, which a server that allows one a client would count for a while.
    if (!waitUntil([&] { return !server.running() || listens(port); }) || !server.running())
      throw std::runtime_error("vsftpd does not listen: " + server.errors());
    scheme = "ftp";
    options = {{"endpoint", loopbackUrl(port, "", tls ? "ftps" : "ftp")}, {"user", "ftp"}, {"password", "sesame"}};
    wrongCredentials = {{"password", "wrong"}};
    rootPrefix = folder / "";
  }

  Arguments configure(bool tls, const std::string &settings) const {
    writeFile(secrets / "passwords", "sesame\n");
    std::string text = "listen_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
                       "\nanon_root=" + folder.path() + "\nemail_password_file=" + secrets / "passwords" +
                       "\nvsftpd_log_file=" + secrets / "log" + "\nrsa_cert_file=" + certificate.certificate +
                       "\nrsa_private_key_file=" + certificate.key +
                       "\nssl_ciphers=HIGH\ndelay_failed_login=0\nseccomp_sandbox=NO\nanon_world_readable_only=NO\n"
                       "xferlog_std_format=NO\n" +
                       settings;
    for (const std::string name : {"listen", "run_as_launching_user", "anonymous_enable", "secure_email_list_enable",
                                   "xferlog_enable", "log_ftp_protocol"})
      text += name + "=YES\n";
    if (tls)
      for (const std::string name : {"ssl_enable", "allow_anon_ssl", "force_anon_logins_ssl", "force_anon_data_ssl"})
        text += name + "=YES\n";
    writeFile(secrets / "vsftpd.conf", text);
    return {"/usr/sbin/vsftpd", secrets / "vsftpd.conf"};
  }

  /// How often the log holds `text`.
  size_t logged(std::string_view text) const {
    return fileExists(secrets / "log") ? countOf(readFile(secrets / "log"), text) : 0;
  }

  TempDir secrets;
  Certificate certificate = makeCertificate(secrets);
  uint16_t port = freePort();
  Process server;
};

/// Insists on TLS.
struct FtpsPeer : VsftpdPeer {
  explicit FtpsPeer(const Files &files) : VsftpdPeer(files, true) {
    setenv("SSL_CERT_FILE", certificate.certificate.c_str(), 1);
  }
};

/// As many servers are set up: one connection a client.
struct OneConnectionFtpPeer : VsftpdPeer {
  explicit OneConnectionFtpPeer(const Files &files) : VsftpdPeer(files, false, "max_per_ip=1\n") {}
};

/// What the C API's host prints of the peer's root, listed as a player would list it, and what that costs.
MeasuredOutcome listedByTheCApi(const FtpPeer &peer) {
  const std::string options =
      R"({"endpoint":")" + peer.options.at("endpoint") + R"(","user":"ann","password":"p@ss word"})";
  return runMeasured({buildPath("tests/cloud_c_host"), "ftp", options});
}

INSTANTIATE_TEST_SUITE_P(Ftp, Behaviour, Values(startPeer<FtpPeer>));
INSTANTIATE_TEST_SUITE_P(Ftps, Behaviour, Values(startPeer<FtpsPeer>));
INSTANTIATE_TEST_SUITE_P(OldFtp, Behaviour, Values(startPeer<OldFtpPeer>));

TEST(Ftp, FtpsInsistsOnTrustedTls) {
  const FtpPeer plain({});
  const FtpsPeer secure({});
  unsetenv("SSL_CERT_FILE");
  EXPECT_THAT(Handle("ftp", secure.options).list("/"), AllOf(failsWith("Unexpected"), HasSubstr("certificate")));
  EXPECT_THAT(Handle("ftp", with(plain.options, {{"endpoint", loopbackUrl(plain.port, "", "ftps")}})).list("/"),
              failsWith("Unexpected"));
  EXPECT_THAT(plain.server.errors(), Not(HasSubstr("logged in")));
}

TEST(Ftp, RefusesLineBreaksInCommands) {
  const FtpPeer peer(Files{{"a", "a"}});
  EXPECT_THAT(Handle("ftp", peer.options).stat("a\r\nDELE a"), HasSubstr("line break"));
  EXPECT_THAT(Handle("ftp", with(peer.options, {{"user", "ann\r\nNOOP"}})).stat("a"), HasSubstr("line break"));
}

TEST(Ftp, ADyingOrFrozenServerEndsTheTransferCleanly) {
  for (const int signal : {SIGKILL, SIGSTOP}) {
    FtpPeer peer({});
    Handle idle("ftp", peer.options);
    ASSERT_EQ(idle.list("/"), "[]");
    expectCleanBreak(peer, [&] { peer.server.signal(signal); });
  }
}

TEST(Ftp, ReadsAFileWhoseSizeCannotBeReadToItsEnd) {
  const std::string contents = randomBytes(1 << 20);
  // The second member is what a stat reports: the listing's size where the reply to SIZE cannot be read.
  const std::pair<std::string, std::string> replies[] = {
      {"213 99999999999999999999999", "1048576"},
      {"213 -1", "1048576"},
      {"213 ", "1048576"},
      {"213 abc", "1048576"},
      {"213 9223372036854775808", "1048576"},
      {"213 9223372036854775807", "9223372036854775807"},
      // As a server says that will not count a file's bytes, or knows no SIZE.
      {"550 Could not get file size.", "1048576"},
      {"500 Unknown command.", "1048576"},
      // A refusal whose code stands alone, its space lost with the blanks at the line's end.
      {"550 ", "1048576"},
  };
  for (const auto &[reply, size] : replies) {
    const FtpPeer peer(Files{{"film", contents}, {"folder/a", "a"}}, {.sizeReply = reply});
    const Handle handle("ftp", peer.options);
    EXPECT_THAT(handle.stat("film"), EndsWith(",\"size\":" + size + "}")) << reply;
    EXPECT_TRUE(handle.read("film", 0, contents.size()) == contents) << reply;
    EXPECT_EQ(handle.read("film", 5, 10), contents.substr(5, 10)) << reply;
    // A size that can be read is taken for whatever was asked.
    if (reply == "213 9223372036854775807") continue;
    EXPECT_THAT(handle.stat("folder"), HasSubstr("\"dir\":true")) << reply;
    for (const char *missing : {"missing", "folder/missing", "missing/a"})
      EXPECT_THAT(handle.stat(missing), failsWith("NotFound")) << reply << " " << missing;
  }
}

TEST(Ftp, AListingHoldsALineAtATime) {
  const FtpPeer peer(Files{{"a", "abc"}}, {.listedFiles = 1'000'000});
  const MeasuredOutcome outcome = listedByTheCApi(peer);
  EXPECT_THAT(outcome.output, EndsWith("] abc"));
  EXPECT_EQ(split(outcome.output, '{').size() - 1, 1000u);
  EXPECT_TRUE(kSanitized || outcome.peakMemoryKiB < 32 << 10) << outcome.peakMemoryKiB;

  // A file whose size the server will not tell is looked for in its folder's listing.
  const FtpPeer other(Files{{"a", "abc"}}, {.sizeReply = "550 Could not get file size.", .listedFiles = 100'000});
  EXPECT_EQ(Handle("ftp", other.options).stat("99999"), R"({"path":"99999","dir":false,"size":1})");

  // No name is that long: such a line is left out.
  const FtpPeer longName({}, {.listedFiles = 1, .nameLength = 60'000}),
      endless({}, {.listedFiles = 1, .nameLength = 70'000});
  EXPECT_THAT(Handle("ftp", longName.options).items("/"), ElementsAre(EndsWith("x0:1")));
  EXPECT_EQ(Handle("ftp", endless.options).list("/"), "[]");
}

/// Makes `links` in `folder`, each leading to its target.
void link(const TempDir &folder, const std::map<std::string, std::string> &links) {
  for (const auto &[path, target] : links) std::filesystem::create_symlink(target, folder / path);
}

/// Lists a folder with links and one of 1,500 entries, each cut at 1,000, and stats after each listing, twice over.
void listAndStatInTurn(const Handle &handle) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_THAT(handle.items("links"), ElementsAre("folder/", "up/", "a:6", "dangling:0", "good:6")) << round;
    EXPECT_THAT(handle.stat("links/dangling"), failsWith("NotFound")) << round;
    EXPECT_EQ(handle.stat("links/good"), R"({"path":"links/good","dir":false,"size":6})") << round;
    EXPECT_EQ(handle.stat("links/up"), R"({"path":"links/up","dir":true,"size":0})") << round;
    EXPECT_EQ(split(handle.list("many"), '{').size() - 1, 1000u) << round;
    EXPECT_EQ(handle.stat("many/1499"), R"({"path":"many/1499","dir":false,"size":0})") << round;
    EXPECT_THAT(handle.stat("many/film.srt"), failsWith("NotFound")) << round;
    EXPECT_EQ(fetch(handle.urlFor("links/dangling")).status, "404 Not Found") << round;
  }
}

TEST(Ftp, AsksEverythingOnTheOneConnectionThatTheServerAllows) {
  Files files{{"links/a", "abcdef"}, {"links/folder/b", "b"}};
  for (int i = 0; i < 1500; ++i) files["many/" + std::to_string(i)] = "";
  const std::map<std::string, std::string> links{
      {"links/good", "a"}, {"links/dangling", "nowhere"}, {"links/up", "folder"}};

  // The first listing is refused MLSD. Once the server has told a size, a stat that finds none lists no folder.
  const OneConnectionFtpPeer vsftpd(files);
  link(vsftpd.folder, links);
  const size_t connections = vsftpd.logged("CONNECT:");
  listAndStatInTurn(Handle("ftp", vsftpd.options));
  EXPECT_EQ(vsftpd.logged("CONNECT:"), connections + 1);
  EXPECT_EQ(vsftpd.logged("421 "), 0u);
  EXPECT_EQ(vsftpd.logged(R"("LIST")"), 4u);

  // Another server, which refuses MLSD and SIZE in words of its own and answers MLST.
  FtpPeer pyftpdlib(files, {.unknownCommands = "MLSD SIZE", .connectionsPerClient = 1});
  link(pyftpdlib.folder, links);
  ASSERT_TRUE(pyftpdlib.server.waitForText("(disconnect)"));
  listAndStatInTurn(Handle("ftp", pyftpdlib.options));
  // The connection that found it listening, and the handle's.
  EXPECT_EQ(countOf(pyftpdlib.server.errors(), "session opened"), 2u);
}

TEST(Ftp, KeepsTheServersOrderWithTheLinksInIt) {
  Files files;
  for (int i = 0; i < 1100; ++i) files["many/" + std::to_string(10000 + i)] = "";
  const VsftpdPeer peer(files, false);
  std::map<std::string, std::string> links;
  for (int i = 0; i < 100; ++i) links["many/0link" + std::to_string(i)] = "10000";
  link(peer.folder, links);

  // The first 1,000 items in the order of the server's listing, as curl receives it, are those listed.
  std::vector<std::string> first;
  for (const std::string &line :
       split(outputOf({"curl", "-sS", "ftp://ftp:sesame@127.0.0.1:" + std::to_string(peer.port) + "/many/"})))
    if (!line.empty() && first.size() < 1000) first.push_back(split(line.substr(0, line.find(" -> ")), ' ').back());
  std::sort(first.begin(), first.end());
  std::vector<std::string> listed;
  for (const std::string &item : Handle("ftp", peer.options).items("many")) listed.push_back(split(item, ':').front());
  EXPECT_EQ(listed, first);
}

TEST(Ftp, ALinkThatLeadsNowhereIsNotThere) {
  const std::function<std::unique_ptr<FolderPeer>(const Files &)> peers[] = {
      [](const Files &files) { return std::make_unique<OneConnectionFtpPeer>(files); },
      [](const Files &files) { return std::make_unique<FtpPeer>(files); },
      [](const Files &files) { return std::make_unique<FtpPeer>(files, FtpQuirks{.unknownCommands = "MLST MLSD"}); },
  };
  for (const auto &start : peers) {
    const auto peer = start({{"films/film.mkv", "film"}});
    link(peer->folder, {{"films/dangling", "nowhere"}, {"films/good", "film.mkv"}});
    const Handle handle("ftp", peer->options);
    // Before the server has told a size, and after.
    EXPECT_THAT(handle.stat("films/dangling"), failsWith("NotFound")) << peer->options.at("endpoint");
    EXPECT_EQ(fetch(handle.urlFor("films/dangling")).status, "404 Not Found") << peer->options.at("endpoint");
    EXPECT_EQ(handle.stat("films/film.mkv"), R"({"path":"films/film.mkv","dir":false,"size":4})");
    EXPECT_THAT(handle.stat("films/dangling"), failsWith("NotFound")) << peer->options.at("endpoint");
    EXPECT_EQ(fetch(handle.urlFor("films/good")).body, "film") << peer->options.at("endpoint");
  }
}

TEST(Ftp, AStatOfAMissingFileListsNoFolderWhereTheServerTellsSizes) {
  const Files files{{"films/film.mkv", "film"}, {"films/more/a", "a"}};
  // MLST tells where SIZE will not.
  for (const std::optional<std::string> &sizeReply : {std::optional<std::string>(), {"550 Could not get file size."}}) {
    const FtpPeer peer(files, {.sizeReply = sizeReply});
    const Handle handle("ftp", peer.options);
    for (const char *missing : {"films/film.srt", "film.srt", "nowhere/film.srt"})
      EXPECT_THAT(handle.stat(missing), failsWith("NotFound")) << missing;
    EXPECT_EQ(handle.stat("films/film.mkv"), R"({"path":"films/film.mkv","dir":false,"size":4})");
    EXPECT_EQ(handle.stat("films/more"), R"({"path":"films/more","dir":true,"size":0})");
    EXPECT_THAT(peer.server.errors(), Not(HasSubstr("of a folder")));
  }

  // Without MLST, a refusal of SIZE says that a file is missing once the server has told another's size. Until then
  // a listing tells, and a file that it names is asked for its size, whether that listing was the stat's or a call's.
  const VsftpdPeer vsftpd(files, false), cold(files, false);
  const Handle handle("ftp", vsftpd.options), coldHandle("ftp", cold.options);
  EXPECT_EQ(handle.stat("films/film.mkv"), R"({"path":"films/film.mkv","dir":false,"size":4})");
  for (const char *missing : {"films/film.srt", "film.srt", "nowhere/film.srt"})
    EXPECT_THAT(handle.stat(missing), failsWith("NotFound")) << missing;
  EXPECT_EQ(vsftpd.logged(R"("LIST")"), 0u);
  for (const char *missing : {"films/film.srt", "films/film.srt", "films/film.ass", "film.srt"})
    EXPECT_THAT(coldHandle.stat(missing), failsWith("NotFound")) << missing;
  EXPECT_EQ(cold.logged(R"("LIST")"), 1u);
  const VsftpdPeer browsed(files, false);
  const Handle browsing("ftp", browsed.options);
  EXPECT_THAT(browsing.items("films"), ElementsAre("more/", "film.mkv:4"));
  EXPECT_THAT(browsing.stat("films/film.srt"), failsWith("NotFound"));
  EXPECT_EQ(browsed.logged(R"("LIST")"), 1u);

  // A server that tells no size at all is still asked through the folder's listing.
  const FtpPeer old(files, {.unknownCommands = "MLST", .sizeReply = "550 Could not get file size."});
  const Handle oldHandle("ftp", old.options);
  EXPECT_EQ(oldHandle.stat("films/film.mkv"), R"({"path":"films/film.mkv","dir":false,"size":4})");
  EXPECT_THAT(oldHandle.stat("films/film.srt"), failsWith("NotFound"));
  EXPECT_THAT(old.server.errors(), HasSubstr("MLSD of a folder"));
}

TEST(Ftp, LeavesOutALineTooLongForANameAndListsTheRest) {
  const FtpPeer peer({}, {.listedFiles = 12, .nameLength = 70'000, .longNameAt = 5});
  EXPECT_THAT(Handle("ftp", peer.options).items("/"),
              ElementsAre("0:1", "1:1", "10:1", "11:1", "2:1", "3:1", "4:1", "6:1", "7:1", "8:1", "9:1"));

  // However long the line, the listing holds no more of it than a name may take.
  const FtpPeer endless(Files{{"a", "abc"}}, {.listedFiles = 12, .nameLength = 50 << 20, .longNameAt = 5});
  const MeasuredOutcome outcome = listedByTheCApi(endless);
  EXPECT_THAT(outcome.output, EndsWith("] abc"));
  EXPECT_EQ(split(outcome.output, '{').size() - 1, 11u);
  EXPECT_TRUE(kSanitized || outcome.peakMemoryKiB < 32 << 10) << outcome.peakMemoryKiB;
}

TEST(Ftp, ReadsTheFactsOfAnMlstReply) {
  const std::pair<std::string, std::string> lines[] = {
      {"modify=20240101000000;perm=r;size=6;type=file;unique=fe00g; /films/a b", "a b:6"},
      {"Type=cdir;Size=4096; /films", "films/"},
      {"type=OS.unix=slink:/nowhere; /films/link", "link@"},
      {"type=file; /films/unsized", "unsized:?"},
      {"size=6; /films/untyped", "nothing"},
      {"Could not list.", "nothing"},
  };
  for (const auto &[line, expected] : lines) {
    const auto item = Cloud::parseMlstLine(line);
    EXPECT_EQ(!item                       ? "nothing"
              : item->link                ? item->entry.name + "@"
              : item->entry.metadata.dir  ? item->entry.name + "/"
              : item->entry.metadata.size ? item->entry.name + ":" + std::to_string(*item->entry.metadata.size)
                                          : item->entry.name + ":?",
              expected)
        << line;
  }
}

TEST(Ftp, EndsADataConnectionThatTrickles) {
  Cloud::setTimeouts({.leastRate = 64 << 10, .rateWindow = 300ms});
  const std::string contents = randomBytes(1 << 20);
  const FtpPeer peer(Files{{"film", contents}}, {.bytesPerSecond = 4096});
  EXPECT_THAT(Handle("ftp", peer.options).read("film", 0, contents.size()),
              AllOf(StartsWith("error: Unexpected (temporary) at read"),
                    HasSubstr("the server sent fewer than 65536 bytes/s over 300 ms")));
}

TEST(Ftp, ReadsTheListingsOfOtherServers) {
  const auto shown = [](const std::optional<Cloud::FtpEntry> &item) -> std::string {
    if (!item) return "nothing";
    return item->entry.name +
           (item->link ? "@"
            : item->entry.metadata.dir
                ? "/"
                : ":" + (item->entry.metadata.size ? std::to_string(*item->entry.metadata.size) : "?"));
  };
  const Files lines{{"total 12", "nothing"},
                    {"-rw-r--r--    1 1000     1000     5000000000 Jan 31  2020  5 May 1 x", " 5 May 1 x:5000000000"},
                    {"drwxr-xr-x 2 may 4096 Dec  1 10:00 no group", "no group/"},
                    {"lrwxrwxrwx 1 a b 4 Dec  1 10:00 link -> target", "link@"},
                    {"01-31-24  11:59PM       <DIR>          My Films", "My Films/"},
                    {"01-31-24  11:59PM                 1234 a b.mkv", "a b.mkv:1234"},
                    {"-rw-r--r-- 1 a b 9223372036854775808 Dec  1 10:00 huge", "huge:?"}};
  for (const auto &[line, expected] : lines) EXPECT_EQ(shown(Cloud::parseListLine(line)), expected);
  EXPECT_EQ(shown(Cloud::parseMlsdLine("Type=cdir;Size=0; /films")), "nothing");
  EXPECT_EQ(shown(Cloud::parseMlsdLine("type=OS.unix=slink:/x;size=2; a; b")), "a; b@");
  EXPECT_EQ(shown(Cloud::parseMlsdLine("type=file;size=9223372036854775808; huge")), "huge:?");
}

} // namespace
} // namespace Testing
