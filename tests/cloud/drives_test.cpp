// The personal drives, against the stand-ins of drives/.
#include "cloud/behaviour.h"
#include "cloud/stand_in.h"
#include "storage/schemes.h"
#include "storage/shared/path_cache.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/sanitizers.h"

using namespace testing;

namespace Testing {
namespace {

// The blank and the characters "+", "@", "&" and "=" change their meaning in a form or URL unless
// they are escaped, so a client that forgets to escape them logs in with the wrong values.
const std::string kUser = "ann+1@example.com", kPassword = "pass &=word", kGivenToken = "given-token";
const Options kRefresh{
    {"client_id", "player"}, {"client_secret", "client+secret"}, {"refresh_token", "first/refresh+token"}};
const Options kLogin{{"endpoint", "/"}, {"username", kUser}, {"password", kPassword}};

/// How a scheme reaches its stand-in.
struct Account {
  std::string scheme;
  /// An endpoint is given as its path.
  Options options;
  /// The option that holds the secret.
  std::string secret;
  /// Public hosts, separated by blanks, that lead to the stand-in.
  std::string hosts;
};

// GoogleTest finds this by the argument's namespace and then names a failing case by its scheme.
void PrintTo(const Account &account, std::ostream *out) { *out << account.scheme; }

const Account kAliyun{"aliyun-drive", kRefresh, "refresh_token", "openapi.alipan.com"};
// This scheme works with an empty client_secret, while CheckTheirOptions shows that gdrive and
// dropbox take an empty one as missing.
const Account kOnedrive{"onedrive", with(kRefresh, {{"client_secret", ""}}), "refresh_token",
                        "login.microsoftonline.com graph.microsoft.com"};
const Account kGdrive{"gdrive", kRefresh, "client_secret", "oauth2.googleapis.com www.googleapis.com"};
const Account kDropbox{"dropbox", kRefresh, "refresh_token", "api.dropboxapi.com content.dropboxapi.com"};
const Account kPcloud{"pcloud", kLogin, "password"};
// The scheme reads "email" and not "username": with kLogin alone it reports an empty email.
const Account kKoofr{"koofr", with(kLogin, {{"email", kUser}}), "password"};
const Account kYandex{
    "yandex-disk", {{"access_token", kGivenToken}}, "access_token", "cloud-api.yandex.net downloader.disk.yandex.ru"};
const Account kSeafile{"seafile", with(kLogin, {{"endpoint", "/seafile"}, {"repo_name", "My Films"}}), "password"};

const Files kFiles{{"films/a", "first"}, {"films/b", "second"}, {"top", "top"}};

struct DrivePeer : FolderPeer {
  explicit DrivePeer(const Account &account, const Files &files = kFiles, const Certificate &proxyKey = {})
      : FolderPeer(files), server({"/usr/bin/python3", "-B", sourcePath("tests/cloud/drives/main.py"), account.scheme,
                                   std::to_string(port), folder.path(), proxyKey.certificate, proxyKey.key}) {
    scheme = account.scheme;
    options = account.options;
    // Only the secret is replaced, so a refusal comes from that one option.
    wrongCredentials = {{account.secret, "stranger"}};
    presigns = scheme == kAliyun.scheme;
    // An endpoint such as "/seafile" becomes a URL on this peer's own port. Schemes without an
    // endpoint option call fixed public hosts, which the next line diverts to the same port.
    if (options.contains("endpoint")) options["endpoint"] = loopbackUrl(port, options["endpoint"]);
    for (const std::string &host : split(account.hosts, ' ')) Cloud::divertOrigin("https://" + host, loopbackUrl(port));
    waitForPort(port, server);
  }

  Handle open(const Options &more = {}) const { return {scheme, with(options, more)}; }
  void order(const std::string &what) const {
    EXPECT_EQ(fetch(loopbackUrl(port, "/control/" + what), "Host: h\r\nConnection: close\r\n").status, "200 OK");
  }
  /// How often the stand-in has logged the event.
  size_t count(const std::string &event) const { return std::ranges::count(split(server.output()), event); }

  const uint16_t port = freePort();
  Process server;
};

// Behaviour takes plain function pointers, which cannot carry an account with them. Making the
// account a template argument gives each drive a function of its own with the right signature.
template <const Account &account>
std::unique_ptr<Peer> startDrive(const Files &files) {
  return std::make_unique<DrivePeer>(account, files);
}

INSTANTIATE_TEST_SUITE_P(AliyunDrive, Behaviour, Values(startDrive<kAliyun>));
INSTANTIATE_TEST_SUITE_P(Onedrive, Behaviour, Values(startDrive<kOnedrive>));
INSTANTIATE_TEST_SUITE_P(Gdrive, Behaviour, Values(startDrive<kGdrive>));
INSTANTIATE_TEST_SUITE_P(Dropbox, Behaviour, Values(startDrive<kDropbox>));
INSTANTIATE_TEST_SUITE_P(Pcloud, Behaviour, Values(startDrive<kPcloud>));
INSTANTIATE_TEST_SUITE_P(Koofr, Behaviour, Values(startDrive<kKoofr>));
INSTANTIATE_TEST_SUITE_P(YandexDisk, Behaviour, Values(startDrive<kYandex>));
INSTANTIATE_TEST_SUITE_P(Seafile, Behaviour, Values(startDrive<kSeafile>));

struct EveryDrive : TestWithParam<Account> {};
INSTANTIATE_TEST_SUITE_P(Drives, EveryDrive,
                         Values(kAliyun, kOnedrive, kGdrive, kDropbox, kPcloud, kKoofr, kYandex, kSeafile));

TEST_P(EveryDrive, TellsItsErrorsApartAndShowsNoSecret) {
  const DrivePeer peer(GetParam());
  const Handle handle = peer.open();
  // Opening a handle must not contact the service: nothing is logged until the first call.
  EXPECT_THAT(peer.server.output(), IsEmpty());
  // These two only say that there is no such file, or no such folder.
  const bool vague = peer.scheme == "pcloud" || peer.scheme == "seafile";
  EXPECT_THAT(handle.list("top"), failsWith(vague ? "NotFound" : "NotADirectory"));
  EXPECT_THAT(handle.read("films", 0, 1), failsWith(vague ? "NotFound" : "IsADirectory"));

  // The error text must show neither a token nor the wrong secret, which here is "stranger".
  const auto refusal = AllOf(failsWith("PermissionDenied"), Not(ContainsRegex("issued-|given-token|stranger")));
  EXPECT_THAT(peer.open(peer.wrongCredentials).list(""), refusal);
  peer.order("throttle");
  EXPECT_THAT(handle.list("films"), StartsWith("error: RateLimited (temporary)"));
  peer.order("refuse-all");
  const size_t refused = peer.count("refused");
  EXPECT_THAT(handle.list("films"), refusal);
  // A drive that logs in answers a refusal with a new login and one more try, so two requests are
  // refused. One that only has a given token has nothing to renew and stops after the first.
  EXPECT_EQ(peer.count("refused") - refused, peer.count("login") ? 2u : 1u);
}

TEST_P(EveryDrive, FollowsLapsedLinksAndChangedIds) {
  const DrivePeer peer(GetParam());
  const Handle handle = peer.open();
  EXPECT_EQ(handle.read("films/b", 0, 3), "sec");
  // Counts everything logged so far. The second read may add just one entry, so it has to reuse
  // what the first read learned about the file's place.
  const size_t asked = split(peer.server.output()).size();
  EXPECT_EQ(handle.read("films/b", 3, 3), "ond");
  EXPECT_EQ(split(peer.server.output()).size() - asked, 1u) << "a seek is one download";

  peer.order("lapse-links");
  peer.order("change-ids");
  // What the first read remembered is now out of date, and the client must look the file up again.
  // Offset 1 and length 3 of "second" give "eco".
  EXPECT_EQ(handle.read("films/b", 1, 3), "eco");
  // Deleting the file behind the client's back shows that remembered ids or links do not keep a
  // missing file alive.
  ASSERT_EQ(unlink((peer.folder / "films/b").c_str()), 0);
  EXPECT_THAT(handle.stat("films/b"), failsWith("NotFound"));
  EXPECT_THAT(handle.read("films/b", 0, 1), failsWith("NotFound"));
}

struct DriveLogin : TestWithParam<Account> {};
INSTANTIATE_TEST_SUITE_P(Drives, DriveLogin, Values(kAliyun, kOnedrive, kGdrive, kDropbox, kPcloud, kSeafile));

TEST_P(DriveLogin, HappensOnceForAllCallersAndAgainAfterARefusal) {
  const DrivePeer peer(GetParam());
  const Handle handle = peer.open();
  for (size_t round = 1; round <= 3; ++round) {
    // In each round six callers start with a lapsed token or, in the first round, with none. They
    // have to share one login, so the count rises by exactly one a round.
    peer.order("lapse-tokens");
    std::array<std::jthread, 6> callers;
    for (std::jthread &caller : callers)
      caller = std::jthread([&] { EXPECT_THAT(handle.items("films"), ElementsAre("a:5", "b:6")); });
    // Assigning empty threads joins the six running ones. Without this the count could be taken
    // before they are done.
    callers = {};
    EXPECT_EQ(peer.count("login"), round);
  }
}

TEST(Drives, RenewATokenBeforeItIsRefused) {
  const DrivePeer peer(kOnedrive);
  // With short lives announced, the client has to fetch a new token before the old one is used
  // again. The lapse after each round would turn any reuse into a refusal, which the last line
  // counts.
  peer.order("announce-short-lives");
  const Handle handle = peer.open();
  for (int round = 0; round < 3; ++round) {
    EXPECT_THAT(handle.stat("top"), HasSubstr(R"("size":3)"));
    peer.order("lapse-tokens");
  }
  EXPECT_EQ(peer.count("refused"), 0u);
}

// The first pass lets the login be answered after its caller has stopped, within a long grace. The
// second never answers it and sets a tiny grace, so the caller has to come back without the reply.
TEST(Drives, KeepTheRefreshTokenOfAnExchangeWhoseCallerGaveUp) {
  for (const bool answers : {true, false}) {
    Cloud::setTimeouts({.idle = 2 * kPatience, .tokenGrace = answers ? kPatience : Cloud::Duration(1)});
    const DrivePeer peer(kOnedrive);
    // The operator is used directly because its calls take a Stop, which the test needs to give up
    // in the middle of one.
    const auto drive = Cloud::buildOperator(peer.scheme, peer.options);
    peer.order("hold-logins");
    std::jthread caller([&](const Cloud::Stop &stop) { EXPECT_THROW(drive->stat("top", stop), Cloud::Error); });
    ASSERT_TRUE(waitUntil([&] { return peer.count("login") == 1; }));
    caller.request_stop();
    if (answers) peer.order("release-logins");
    caller.join();
    if (answers) {
      // The lapse forces a further exchange. That stat then succeeds shows that the drive still
      // holds a refresh token that works, though the caller who asked for it had left.
      peer.order("lapse-tokens");
      EXPECT_EQ(drive->stat("top", {}).size, 3u);
    }
  }
}

TEST(Drives, UseAGivenAccessToken) {
  for (const Account &account : {kAliyun, kOnedrive, kGdrive, kDropbox}) {
    const DrivePeer peer(account);
    // These options replace the peer's own, so there is no refresh token. After the lapse the
    // refusal is final, and the client must not even ask for a new token.
    const Handle handle(peer.scheme, {{"access_token", kGivenToken}});
    EXPECT_EQ(handle.read("top", 0, 3), "top");
    peer.order("lapse-tokens");
    EXPECT_THAT(handle.stat("top"), failsWith("PermissionDenied"));
    EXPECT_EQ(peer.count("asked token"), 0u);
  }
}

TEST(Drives, FetchNoPageBeyondAFullListing) {
  Files files;
  for (int i = 0; i < 9; ++i) files[std::to_string(i)] = "";
  for (const Account &account : {kAliyun, kOnedrive, kGdrive, kDropbox, kYandex}) {
    const DrivePeer peer(account, files);
    int taken = 0;
    // The callback returns false at the fifth entry, which ends the listing. Three requests are
    // what five entries need in pages of two; going through all nine would take five.
    Cloud::buildOperator(peer.scheme, peer.options)->list("", [&](const Cloud::Entry &) { return ++taken < 5; }, {});
    EXPECT_EQ(taken, 5) << peer.scheme;
    EXPECT_EQ(peer.count("asked list"), 3u) << peer.scheme;
  }
}

TEST(Drives, RefuseListingsThatLeadAstray) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"value":[],"@odata.nextLink":"https://elsewhere.example/page"})", "another host"},
      {R"({"value":[],"@odata.nextLink":"https://graph.microsoft.com/page"})", "circles"},
      {"{}", "not a listing"},
      {"<html>", "not JSON"},
  };
  for (const auto &[page, complaint] : cases) {
    const StandIn server([body = page](const Asked &) { return Reply{200, body}; });
    Cloud::divertOrigin("https://graph.microsoft.com", server.url());
    EXPECT_THAT(Handle("onedrive", {{"access_token", "t"}}).list(""),
                AllOf(failsWith("Unexpected"), HasSubstr(complaint)));
  }
}

TEST(Drives, CheckTheirOptions) {
  const std::string noClient = "client_id must be set when refresh_token is set",
                    noSecret = "client_secret must be set when refresh_token is set",
                    noLogin = "access_token and a set of client_id, client_secret, and refresh_token are both missing.";
  // `both` sets two options that exclude each other in three of the schemes. `login` has endpoint,
  // username and password, so koofr and seafile fail only for the option of their own that is
  // still missing.
  const Options both = with(kRefresh, {{"access_token", "a"}}), login = with(kLogin, {{"endpoint", "host"}});
  // The messages are compared word for word, including "cannot" in one scheme and "can not" in
  // another. The pcloud rows fill in one option after the other and so fix the order of the
  // checks. "Backup" fails on its capital letter, as "backup" is accepted in the next test.
  const std::tuple<std::string, Options, std::string> cases[] = {
      {"aliyun-drive", {{"drive_type", "Backup"}}, "drive_type is invalid."},
      {"aliyun-drive", kOnedrive.options, noLogin},
      {"onedrive", both, "access_token and refresh_token cannot be set at the same time"},
      {"gdrive", both, "access_token and refresh_token cannot be set at the same time"},
      {"dropbox", both, "access_token and refresh_token can not be set at the same time"},
      {"onedrive", {{"enable_versioning", "on"}}, "access_token or refresh_token must be set"},
      {"onedrive", {{"refresh_token", "r"}}, noClient},
      {"gdrive", {{"refresh_token", "r"}}, noClient},
      {"gdrive", kOnedrive.options, noSecret},
      {"dropbox", kOnedrive.options, noSecret},
      {"pcloud", {}, "endpoint is empty"},
      {"pcloud", {{"endpoint", "host"}}, "username is empty"},
      {"pcloud", with(login, {{"password", ""}}), "password is empty"},
      {"koofr", login, "email is empty"},
      {"yandex-disk", {}, "access_token is empty"},
      {"seafile", login, "repo_name is empty"},
  };
  for (const auto &[scheme, options, message] : cases)
    EXPECT_EQ(createError(scheme, options),
              "ConfigInvalid (permanent) at build, context: { service: " + scheme + " } => " + message);
}

TEST(AliyunDrive, ChoosesItsDriveAndTheLifeOfALink) {
  const DrivePeer peer(kAliyun);
  // Unlike onedrive, gdrive and dropbox, this scheme accepts an access token beside a refresh
  // token. A drive that the account lacks shows up at the first call and not when the handle is
  // made.
  const Handle backup = peer.open({{"drive_type", "backup"}, {"access_token", kGivenToken}});
  EXPECT_THAT(backup.list(""), AllOf(failsWith("NotFound"), HasSubstr("no backup drive")));

  const Handle handle = peer.open({{"drive_type", "resource"}, {"access_token", kGivenToken}});
  // The resource drive has what lies in "films" as its root, hence "a" and "b" without a folder.
  EXPECT_THAT(handle.items(""), ElementsAre("a:5", "b:6"));
  EXPECT_EQ(peer.count("login"), 0u);
  // Until now the given token was enough and no login took place. Once it has lapsed, presign
  // works only by way of the refresh token.
  peer.order("lapse-tokens");
  EXPECT_EQ(outputOf({"curl", "-sSf", handle.presign("a", 90)}), "first");
  EXPECT_EQ(peer.count("lasting 90"), 1u);
  // The life of 90 was passed on to the service as asked. One that is too long is refused and not
  // quietly shortened.
  EXPECT_THAT(handle.presign("a", 14'401), failsWith("Unsupported"));
}

TEST(Gdrive, FindsExactNamesAndFollowsShortcuts) {
  // Put into a search unescaped, the quote would end the name and the rest would also match "top".
  // Escaping the quote alone is not enough, because the backslash before it would cancel the
  // escape, so both need one.
  const std::string tricky = R"(it\' or name = 'top)";
  // Three names differ only in case. Reading "aB" must give "3", and "ab" must match none of them.
  const DrivePeer peer(kGdrive, {{"AB", "1"}, {"Ab", "2"}, {"aB", "3"}, {"top", "top"}, {"films/" + tricky, "film"}});
  // Links in the folder play the part of shortcuts. symlink returns 0 or -1, so the sum is 0 only
  // if both succeed.
  ASSERT_EQ(symlink("films", (peer.folder / "shared").c_str()) + symlink("top", (peer.folder / "best").c_str()), 0);
  const Handle handle = peer.open();
  EXPECT_EQ(handle.read("aB", 0, 9), "3");
  EXPECT_THAT(handle.stat("ab"), failsWith("NotFound"));
  EXPECT_EQ(handle.read("shared/" + tricky, 0, 9), "film");
  EXPECT_EQ(fetch(handle.urlFor("best")).body, "top");

  const size_t searches = peer.count("asked list");
  EXPECT_THAT(handle.stat("shared/" + tricky), HasSubstr(R"("size":4)"));
  // The one search is for the file itself. The shortcut and its folder were resolved by the read
  // above and are not looked up again.
  EXPECT_EQ(peer.count("asked list"), searches + 1) << "the folder's id is known";
}

TEST(Seafile, ReportsLibrariesThatCannotBeOpened) {
  const DrivePeer peer(kSeafile);
  EXPECT_THAT(peer.open({{"repo_name", "Music"}}).list(""), AllOf(failsWith("NotFound"), HasSubstr("Music")));
  EXPECT_THAT(peer.open({{"repo_name", "Diary"}}).list(""),
              AllOf(failsWith("PermissionDenied"), HasSubstr("encrypted")));
}

/// A pCloud whose folder holds `contents`, a JSON array, and whose file "a" holds "abc".
StandIn pcloudWith(const std::string &contents) {
  // The handler keeps its own copy of `contents`, since it answers after this function has
  // returned. "/getfilelink" names the host that the client itself called, so the download of "/a"
  // comes back here and ends in fileReply.
  return StandIn([contents](const Asked &asked) -> Reply {
    const std::string path = asked.url.path;
    if (path == "/listfolder") return {200, R"({"result":0,"metadata":{"contents":)" + contents + "}}"};
    if (path == "/userinfo") return {200, R"({"result":0,"auth":"t"})"};
    if (path == "/stat") return {200, R"({"result":0,"metadata":{"name":"a","size":3}})"};
    if (path == "/getfilelink") return {200, R"({"result":0,"path":"/a","hosts":[")" + asked.header("host") + R"("]})"};
    return fileReply(asked, "abc");
  });
}

TEST(Pcloud, AListingCostsAFewTimesTheAnswer) {
  // Under a sanitizer, which checks no bound of memory, answers of a few MiB.
  std::string items = "[", tiny = "[";
  // Two shapes of answer put memory to the test: a million small entries, of which 1000 are
  // listed, and 63 MiB of "{}," which makes about 22 million objects without a name, none of them
  // listed. Each array is closed with "{}]" because the loops leave a comma at the end.
  for (int i = 0; i < (kSanitized ? 20'000 : 1'000'000); ++i)
    items += R"({"name":")" + std::to_string(i) + R"(","size":1},)";
  while (tiny.size() < (kSanitized ? 4 << 20 : 63 << 20)) tiny += "{},";
  const std::pair<std::string, size_t> cases[] = {{items + "{}]", 1000}, {tiny + "{}]", 0}};
  for (const auto &[contents, listed] : cases) {
    const StandIn server = pcloudWith(contents);
    const std::string options = R"({"endpoint":")" + server.url() + R"(","username":"u","password":"p"})";
    // The listing runs in the C host, a process of its own, so the peak does not include the big
    // answers that this test holds.
    const MeasuredOutcome outcome = runMeasured({buildPath("tests/cloud_c_host"), "pcloud", options});
    EXPECT_THAT(outcome.output, EndsWith("] abc")) << listed;
    // Each listed entry opens one brace, and n braces split the output into n + 1 pieces.
    EXPECT_EQ(split(outcome.output, '{').size() - 1, listed);
    // The bound is 256 MiB, about four times the larger answer.
    EXPECT_TRUE(kSanitized || outcome.peakMemoryKiB < 256 << 10) << outcome.peakMemoryKiB << listed;
  }
}

TEST(Pcloud, ListsNamesThatAreNotUtf8AndLeavesOutThoseThatCannotComeBack) {
  const StandIn server = pcloudWith(R"([{"name":"a\ud800b"},{"name":"c\udc00\ud800\udc00"},{"name":"d)"
                                    "\xFF\xC3"
                                    R"("},{"name":"e\u0000f"},{"name":"g\r\nh"},{"name":"i\\ud800"}])");
  const Handle handle("pcloud", {{"endpoint", server.url()}, {"username", "u"}, {"password", "p"}});
  EXPECT_THAT(handle.items(""),
              ElementsAre("a\uFFFDb:0", "c\uFFFD\U00010000:0", "d\uFFFD\uFFFD:0", "g\r\nh:0", "i\\ud800:0"));
}

TEST(PathCache, DropsItsOldestItems) {
  Cloud::PathCache<int> cache;
  // The cache must hold fewer than all 1000 items. The test fixes no exact bound, only that an
  // early item goes and the newest stays.
  for (int i = 0; i < 1000; ++i) cache.put(std::to_string(i), i);
  EXPECT_EQ(cache.find("1"), std::nullopt);
  EXPECT_EQ(cache.find("999"), 999);
}

/// The stand-ins are ours, so a client that works with the real services vouches for those whose routes it shares.
TEST(Drives, StandInsSatisfyRclone) {
  const TempDir folder;
  const Certificate certificate = makeCertificate(folder);
  // rclone expects a password in its obscured form within a remote's definition, not as plain
  // text.
  const std::string token = R"(token='{"access_token":"given-token"}')",
                    password = split(outputOf({"rclone", "obscure", kPassword})).at(0);
  const std::pair<Account, std::string> cases[] = {
      {kGdrive, ":drive,root_folder_id=root," + token},
      {kDropbox, ":dropbox," + token},
      {kYandex, R"(:yandex,token='{"access_token":"given-token","refresh_token":"r","token_type":"OAuth"}')"},
      {kKoofr, ":koofr,provider=other,endpoint='https://koofr.example',user='" + kUser + "',password=" + password},
  };
  for (const auto &[account, remote] : cases) {
    const DrivePeer peer(account, kFiles, certificate);
    const Outcome outcome = run({"rclone", "cat", remote + ":", "--offset", "1", "--checkers", "1", "--config", "",
                                 "--no-check-certificate", "--low-level-retries", "1"},
                                {.environment = {"HTTPS_PROXY=" + loopbackUrl(peer.port), "NO_PROXY=", "no_proxy="}});
    // Offset 1 drops the first byte of each file, which leaves "irst", "econd" and "op". These are
    // 4 + 5 + 2 = 11 bytes in any order, so nothing else may be printed.
    EXPECT_THAT(outcome.output, AllOf(HasSubstr("irst"), HasSubstr("econd"), HasSubstr("op"), SizeIs(11)))
        << account.scheme << outcome.errors << peer.server.errors();
  }
}

} // namespace
} // namespace Testing
