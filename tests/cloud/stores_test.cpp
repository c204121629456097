// The object stores besides S3: Azurite for azblob, and the stand-ins of stores/ for the rest.
#include "base/utf8.h"
#include "cloud/behaviour.h"
#include "cloud/stand_in.h"
#include "support/paths.h"
#include "util/encoding.h"

#include <sys/stat.h>

using namespace testing;

namespace Testing {
namespace {

// The keys that the stand-ins know: one that lasts, and one that a role lends with its token.
const std::string kId = "OWN", kSecret = "se/cr+et", kLentId = "LENT", kLentSecret = "lent-secret",
                  kLentToken = "to/ken+=";
// Blanks, percent and plus signs, a letter outside ASCII and punctuation have to survive URLs,
// signatures and listings alike.
const std::string kOddPath = "a b/100%+é~*(1)!'";
const Files kFiles{{kOddPath, "contents"}, {"top", "top"}};

std::string makeRsaKey() { return outputOf({"openssl", "genpkey", "-algorithm", "RSA"}); }

// Made on first use and kept for the whole process, so the server, which gets it through its
// environment, and the credentials given to the client hold the same key.
const std::string &accountKey() {
  static const std::string key = makeRsaKey();
  return key;
}

std::string serviceAccount(const std::string &key) {
  return R"({"type":"service_account","client_email":"player@example.com","private_key":)" + Cloud::jsonString(key) +
         "}";
}

/// How a scheme reaches its stand-in.
struct Store {
  std::string scheme;
  /// "PORT" in a value stands for the stand-in's port.
  Options options;
  /// The option that holds the secret.
  std::string secret;
  /// Public hosts, separated by blanks, that lead to the stand-in.
  std::string hosts;
  bool hasFolders = false;
};

void PrintTo(const Store &store, std::ostream *out) { *out << store.scheme; }

// Both lead to this machine, but a name can take the bucket as a subdomain, which an IP address
// cannot.
const std::string kLoopback = "http://127.0.0.1:PORT", kLocalhost = "http://localhost:PORT";
// Requests go to the public host, which is diverted inside the test process. curl runs outside it,
// so presigned URLs have their own endpoint that names the loopback address directly.
const Store kOss{"oss",
                 {{"bucket", "films"},
                  {"endpoint", "oss-cn-beijing-internal.aliyuncs.com"},
                  {"presign_endpoint", kLoopback},
                  {"presign_addressing_style", "path"},
                  {"access_key_id", kId},
                  {"access_key_secret", kSecret}},
                 "access_key_secret",
                 "films.oss-cn-beijing-internal.aliyuncs.com sts.aliyuncs.com"};
const Store kCos{
    "cos", {{"bucket", "films"}, {"endpoint", kLocalhost}, {"secret_id", kId}, {"secret_key", kSecret}}, "secret_key"};
const Store kObs{
    "obs",
    {{"bucket", "films"}, {"endpoint", kLocalhost}, {"access_key_id", kId}, {"secret_access_key", kSecret}},
    "secret_access_key",
    "films.obs.eu-west-101.myhuaweicloud.com"};
const Store kTos{"tos", kObs.options, "secret_access_key", "films.tos-cn-beijing.volces.com"};
const Store kUpyun{
    "upyun", {{"bucket", "films"}, {"operator", kId}, {"password", kSecret}}, "password", "v0.api.upyun.com", true};
const Store kB2{"b2",
                {{"bucket", "films"}, {"bucket_id", "b1"}, {"application_key_id", kId}, {"application_key", kSecret}},
                "application_key",
                "api.backblazeb2.com"};
const Options kAzureAccount{
    {"endpoint", kLoopback}, {"account_name", "ann"}, {"account_key", Cloud::Base64::encode(kSecret)}};
const Store kAzdls{"azdls", with(kAzureAccount, {{"filesystem", "films"}}), "account_key",
                   "login.microsoftonline.com ann.dfs.core.windows.net ann.blob.core.windows.net", true};
const Store kAzfile{"azfile", with(kAzureAccount, {{"share_name", "films"}}), "account_key",
                    "ann.file.core.windows.net", true};
const Store kGcs{
    "gcs", {{"bucket", "films"}, {"endpoint", kLoopback}}, "token", "oauth2.googleapis.com storage.googleapis.com"};
const Store kSwift{"swift",
                   {{"endpoint", kLoopback + "/store/v1/AUTH_a"},
                    {"container", "films"},
                    {"token", "given-token"},
                    {"temp_url_key", kSecret}},
                   "token"};

// Meant to be laid over kAzdls: the empty account_key blanks the shared key, which leaves the
// client's secret to obtain a token with.
const Options kClientSecret{
    {"account_key", ""}, {"tenant_id", "tenant"}, {"client_id", kId}, {"client_secret", kSecret}};

/// A path that ends in "/" makes an empty folder.
struct StorePeer : Peer {
  // Settles what the server and the client need in order: the options, the port in them, the
  // diverted hosts and the files, and only then the process. Returning after the port answers
  // keeps a test's first request from being refused.
  StorePeer(const Store &store, const Files &files) {
    scheme = store.scheme;
    options = store.options;
    // Base64, because an account_key that cannot be decoded fails as ConfigInvalid before a server
    // could refuse it.
    wrongCredentials = {{store.secret, Cloud::Base64::encode("stranger")}};
    presigns = scheme != "upyun";
    hasFolders = store.hasFolders;
    ProcessOptions setting;
    if (scheme == "gcs") {
      options["credential"] = Cloud::Base64::encode(serviceAccount(accountKey()));
      setting.environment = {"ACCOUNT_KEY=" + accountKey()};
    }
    for (auto &[name, value] : options)
      if (const size_t at = value.find(":PORT"); at != value.npos) value.replace(at + 1, 4, std::to_string(port));
    for (const std::string &host : split(store.hosts, ' ')) Cloud::divertOrigin("https://" + host, loopbackUrl(port));

    for (const auto &[path, contents] : files)
      path.ends_with('/') ? void(mkdir((folder / path).c_str(), 0700)) : writeFile(folder / path, contents);
    server.emplace(
        Arguments{"node", sourcePath("tests/cloud/stores/main.js"), scheme, std::to_string(port), folder.path()},
        setting);
    waitForPort(port, *server);
  }

  ~StorePeer() override { EXPECT_TRUE(server->running()) << server->errors(); }

  Handle open(const Options &more = {}) const { return {scheme, with(options, more)}; }
  std::string read(const Options &more = {}) const { return open(more).read(kOddPath, 0, 8); }
  // Tells the server how many seconds to count as gone, as in "/later/800", so no test has to wait
  // for a URL or token to lapse.
  void letPass(int seconds) const {
    outputOf({"curl", "-sSf", loopbackUrl(port, "/later/" + std::to_string(seconds))});
  }

  // Counts matching lines in the server's output since it started; nothing resets it, so tests
  // compare running totals.
  size_t requestsFor(const std::string &part) const {
    const auto lines = split(server->output());
    return std::ranges::count_if(lines, [&](const std::string &line) { return line.find(part) != line.npos; });
  }

  const TempDir folder;
  const uint16_t port = freePort();
  std::optional<Process> server;
};

template <const Store &store>
std::unique_ptr<Peer> startStore(const Files &files) {
  return std::make_unique<StorePeer>(store, files);
}

/// curl fills the container, with a SAS token that Azure's own package has made.
struct AzuritePeer : Peer {
  // The members have already started Azurite and made the token, so the body waits for the port,
  // creates the container and then fills it; a blob cannot be put into a container that does not
  // exist.
  explicit AzuritePeer(const Files &files) {
    waitForPort(port, azurite);
    put("?restype=container&", "");
    // Slashes stay and the blank is encoded, so "a b/" becomes "a%20b/". put() appends the token
    // directly, which is why targets end in "?" or "&".
    for (const auto &[path, contents] : files) put("/" + Cloud::percentEncode(path, "/") + "?", contents);
    scheme = "azblob";
    options = with(kAzureAccount, {{"endpoint", loopbackUrl(port, "/ann")}, {"container", "films"}});
    wrongCredentials = {{"account_key", Cloud::Base64::encode("stranger")}};
    presigns = true;
    hasFolders = false;
  }

  void put(const std::string &target, const std::string &contents) const {
    outputOf({"curl", "-sSf", "-XPUT", "--data-binary", "@-", "-H", "x-ms-blob-type: BlockBlob", "-H",
              "Content-Type: video/mp4", loopbackUrl(port, "/ann/films" + target + sas)},
             {.input = contents});
  }

  const uint16_t port = freePort();
  // Declared after port, which its arguments use. Azurite learns the account from its environment
  // and gets the same key that the client signs with.
  Process azurite{{"node", sourcePath("tests/node_modules/azurite/dist/src/blob/main.js"), "--silent",
                   "--inMemoryPersistence", "--blobPort", std::to_string(port)},
                  {{"AZURITE_ACCOUNTS=ann:" + kAzureAccount.at("account_key")}}};
  const std::string sas = outputOf({"node", sourcePath("tests/cloud/stores/azure.js")});
};

INSTANTIATE_TEST_SUITE_P(Azblob, Behaviour, Values(startPeer<AzuritePeer>));
INSTANTIATE_TEST_SUITE_P(Oss, Behaviour, Values(startStore<kOss>));
INSTANTIATE_TEST_SUITE_P(Cos, Behaviour, Values(startStore<kCos>));
INSTANTIATE_TEST_SUITE_P(Obs, Behaviour, Values(startStore<kObs>));
INSTANTIATE_TEST_SUITE_P(Tos, Behaviour, Values(startStore<kTos>));
INSTANTIATE_TEST_SUITE_P(Upyun, Behaviour, Values(startStore<kUpyun>));
INSTANTIATE_TEST_SUITE_P(B2, Behaviour, Values(startStore<kB2>));
INSTANTIATE_TEST_SUITE_P(Azdls, Behaviour, Values(startStore<kAzdls>));
INSTANTIATE_TEST_SUITE_P(Azfile, Behaviour, Values(startStore<kAzfile>));
INSTANTIATE_TEST_SUITE_P(Gcs, Behaviour, Values(startStore<kGcs>));
INSTANTIATE_TEST_SUITE_P(Swift, Behaviour, Values(startStore<kSwift>));

// curl gets nothing but the URL, so the signature in it has to suffice. With -f it prints no body
// for a status of 400 or above, so a refused URL gives an empty string.
std::string download(const std::string &url) { return run({"curl", "-sf", url}).output; }

/// Sets variables of the environment for as long as it lives; an empty value counts as none.
struct Variables {
  explicit Variables(const Options &values) {
    for (const auto &[name, value] : values) {
      // Read before setenv() replaces it; getenv() gives null for a variable that is not set,
      // which a string cannot be built from.
      before[name] = getenv(name.c_str()) ? getenv(name.c_str()) : "";
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~Variables() {
    for (const auto &[name, value] : before)
      value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
  }

  Options before;
};

Store variant(Store store, const Options &more) {
  for (const auto &[name, value] : more) store.options[name] = value;
  return store;
}

struct SignedAccess : TestWithParam<Store> {};

TEST_P(SignedAccess, ListsReadsAndGivesUrlsThatLapseOnTime) {
  const StorePeer peer(GetParam(), kFiles);
  const Handle handle = peer.open();
  EXPECT_THAT(handle.items("a b"), ElementsAre("100%+é~*(1)!':8"));
  EXPECT_EQ(handle.read(kOddPath, 1, 2), "on");
  // The URL holds for 1000 seconds: after 800 it still works, and after 201 more, at 1001, it has
  // to be refused.
  const std::string url = handle.presign(kOddPath, 1000);
  peer.letPass(800);
  EXPECT_EQ(download(url), "contents") << url;
  peer.letPass(201);
  EXPECT_EQ(download(url), "");
}

// Spells the same lent key in the option names of OSS, TOS and COS, so one constant serves the
// three. A store is thus also given names that belong to the others.
const Options kLentKey{{"access_key_id", kLentId},         {"access_key_secret", kLentSecret},
                       {"secret_access_key", kLentSecret}, {"secret_id", kLentId},
                       {"secret_key", kLentSecret},        {"security_token", kLentToken}};

// The variants change what goes into a signature: a lent key with its token, a bucket reached by
// cname, a client's secret for an account key, and the digest of Swift's temporary URLs, whose
// name may be in capitals.
INSTANTIATE_TEST_SUITE_P(
    Stores, SignedAccess,
    Values(variant(kOss, kLentKey),
           variant(kOss, with(kLentKey, {{"endpoint", kLocalhost}, {"addressing_style", "cname"}})),
           variant(kCos, kLentKey), kObs, variant(kTos, with(kLentKey, {{"endpoint", kLoopback}})), kB2, kAzdls,
           variant(kAzdls, kClientSecret), kAzfile, kGcs, variant(kSwift, {{"temp_url_hash_algorithm", "sha1"}}),
           variant(kSwift, {{"temp_url_hash_algorithm", "SHA512"}})));

struct TokenAccess : TestWithParam<std::pair<Store, std::string>> {};

TEST_P(TokenAccess, AsksOnceForConcurrentCallersAndAgainWhenRefused) {
  const auto &[store, exchange] = GetParam();
  const StorePeer peer(store, kFiles);
  const Handle handle = peer.open();
  // Six threads ask at once and should share one exchange. The count runs on from the server's
  // start, so it is 1 after the first round and 2 after the second.
  for (const size_t round : {1, 2}) {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 6; ++i) callers.emplace_back([&] { EXPECT_EQ(handle.read("top", 0, 3), "top"); });
    // Destroying a jthread joins it, so the reads are done before the requests are counted.
    callers.clear();
    EXPECT_EQ(peer.requestsFor(exchange), round);
    // 100,000 seconds are more than 27 hours, long enough that the second round needs a new token.
    peer.letPass(100'000);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, TokenAccess,
                         Values(std::pair(kB2, "/b2_authorize_account"), std::pair(kGcs, "/token"),
                                std::pair(variant(kAzdls, kClientSecret), "/token")));

TEST(Stores, TellEmptyFoldersFromFiles) {
  for (const Store &store : {kUpyun, kAzdls, kAzfile}) {
    const StorePeer peer(store, {{"empty/", ""}});
    const Handle handle = peer.open();
    EXPECT_THAT(handle.stat("empty"), HasSubstr(R"("dir":true)")) << store.scheme;
    EXPECT_EQ(handle.list("empty"), "[]");
    EXPECT_THAT(handle.read("empty", 0, 1), StartsWith("error: "));
  }
}

TEST(Stores, SignForTheirPublicHosts) {
  // The endpoints are public hosts or left to the default, so the signature covers the public name
  // while the diverted connection ends at the peer. The file share has a blank account_name, which
  // leaves the "ann" in its host to tell the account.
  const std::pair<Store, Options> cases[] = {
      {kObs, {{"endpoint", "obs.eu-west-101.myhuaweicloud.com"}}},
      {kTos, {{"endpoint", ""}}},
      {kGcs, {{"endpoint", ""}}},
      {kAzfile, {{"endpoint", "https://ann.file.core.windows.net/"}, {"account_name", ""}}},
  };
  for (const auto &[store, more] : cases) EXPECT_EQ(StorePeer(store, kFiles).read(more), "contents") << store.scheme;
}

TEST(Stores, TakeKeysFromTheEnvironmentUnlessToldNotTo) {
  const Variables variables({{"TENCENTCLOUD_SECRET_ID", kId},
                             {"TENCENTCLOUD_SECRET_KEY", kSecret},
                             {"VOLCENGINE_ACCESS_KEY", kId},
                             {"VOLCENGINE_SECRET_KEY", kSecret}});
  for (const Store &store : {kCos, kTos}) {
    const StorePeer peer(store, kFiles);
    // With the secret blanked, the variables have to supply the key; disable_config_load shuts
    // them out, and the same read is refused.
    EXPECT_EQ(peer.read({{store.secret, ""}}), "contents");
    EXPECT_THAT(peer.read({{store.secret, ""}, {"disable_config_load", "on"}}), failsWith("PermissionDenied"));
  }
}

TEST(Oss, AssumesARoleWithAKeyOrAnIdentityToken) {
  const StorePeer peer(kOss, {{kOddPath, "contents"}, {"oidc", "identity\n"}});
  const Options role{{"role_arn", "acs:ram::1:role/r"}, {"external_id", "x y*"}}, keyless{{"access_key_secret", ""}};
  EXPECT_EQ(peer.read(role), "contents");
  EXPECT_THAT(peer.open(role).presign("a"), HasSubstr("credential=LENT"));
  EXPECT_THAT(peer.read(with(role, {{"access_key_secret", "wrong"}})),
              AllOf(failsWith("PermissionDenied"), HasSubstr("NoPermission")));
  EXPECT_THAT(peer.read(keyless), HasSubstr("no credentials"));

  const Variables variables({{"ALIBABA_CLOUD_ROLE_ARN", role.at("role_arn")},
                             {"ALIBABA_CLOUD_OIDC_PROVIDER_ARN", "provider"},
                             {"ALIBABA_CLOUD_OIDC_TOKEN_FILE", peer.folder / "oidc"}});
  EXPECT_EQ(peer.read(keyless), "contents");
  // A key in the options wins over the role named by the environment.
  EXPECT_THAT(peer.open().presign("a"), HasSubstr("credential=OWN"));
}

TEST(Gcs, UsesEverySourceOfCredentials) {
  const std::string key = serviceAccount(accountKey());
  const StorePeer peer(kGcs, {{kOddPath, "contents"}, {"key.json", key}});
  // HOME points into the peer's folder, so credentials of the user who runs the tests are not
  // found there, and the metadata address leads to the peer's server.
  const Variables variables({{"HOME", peer.folder.path()},
                             {"GOOGLE_APPLICATION_CREDENTIALS", ""},
                             {"GCE_METADATA_HOST", "127.0.0.1:" + std::to_string(peer.port)}});
  const auto read = [&](Options more) {
    // insert() adds only names that are absent, so a source that sets "credential" or turns
    // disable_vm_metadata off keeps its value.
    more.insert({{"credential", ""}, {"disable_vm_metadata", "on"}});
    return peer.read(more);
  };
  EXPECT_THAT(read({}), HasSubstr("no credentials"));
  EXPECT_THAT(read({{"allow_anonymous", "on"}}), HasSubstr("AuthenticationRequired"));
  const Options sources[] = {{{"token", "given-token"}},
                             {{"credential", key}},
                             {{"credential_path", peer.folder / "key.json"}},
                             {{"service_account_path", peer.folder / "key.json"}},
                             {{"disable_vm_metadata", "off"}},
                             {{"disable_vm_metadata", "off"}, {"service_account", "player@example.com"}}};
  for (const Options &source : sources) EXPECT_EQ(read(source), "contents") << source.rbegin()->first;
  // A valid key that is not the account's gets as far as being refused; text that is no key at all
  // fails as a wrong configuration instead.
  EXPECT_THAT(read({{"credential", serviceAccount(makeRsaKey())}}), failsWith("PermissionDenied"));
  EXPECT_THAT(read({{"credential", serviceAccount("no key")}}), failsWith("ConfigInvalid"));
  // A bare token has no private key to sign a URL with.
  EXPECT_THAT(peer.open({{"credential", ""}, {"token", "given-token"}}).presign("a"), failsWith("Unsupported"));

  // Written last, because the read without sources above has to fail while HOME holds no such
  // file.
  writeFile(peer.folder / ".config/gcloud/application_default_credentials.json",
            R"({"type":"authorized_user","client_id":"c","client_secret":"hush","refresh_token":"lasting"})");
  EXPECT_EQ(read({}), "contents");
  EXPECT_THAT(read({{"disable_config_load", "on"}}), HasSubstr("no credentials"));
}

TEST(Swift, ReadsWithNothingButTheKeyOfTemporaryUrls) {
  const StorePeer peer(kSwift, kFiles);
  const Handle handle = peer.open({{"token", ""}});
  EXPECT_EQ(fetch(handle.urlFor(kOddPath)).body, "contents");
  EXPECT_THAT(handle.stat("missing"), failsWith("NotFound"));
  EXPECT_THAT(peer.open({{"temp_url_key", ""}}).presign("top"), failsWith("Unsupported"));
}

TEST(Azdls, AsksTheBlobServiceForADelegationKey) {
  const StorePeer peer(variant(kAzdls, kClientSecret), kFiles);
  // skoid is a parameter of signatures made with a user delegation key, so its presence shows that
  // no account key was used.
  EXPECT_THAT(peer.open({{"endpoint", "ann.dfs.core.windows.net"}}).presign("top"),
              AllOf(StartsWith("https://ann.dfs.core.windows.net/films/top?"), HasSubstr("skoid=o")));
  EXPECT_THAT(peer.read({{"client_secret", "stranger"}}), failsWith("PermissionDenied"));
  // The token is already percent-encoded and has to be passed on as it is: encoding it again would
  // turn %2F into %252F.
  EXPECT_EQ(peer.read({{"sas_token", "sp=rl&sig=gi%2Fven%2Bsig%3D"}}), "contents");
}

TEST(Azblob, WorksWithASasTokenAndNamesAMissingContainer) {
  const AzuritePeer peer(kFiles);
  const Handle handle("azblob", with(peer.options, {{"account_key", ""}, {"sas_key", "?" + peer.sas}}));
  EXPECT_THAT(handle.items(""), ElementsAre("a b/", "top:3"));
  EXPECT_EQ(download(handle.presign(kOddPath)), "contents");
  EXPECT_THAT(Handle("azblob", with(peer.options, {{"container", "other"}})).list(""),
              AllOf(failsWith("ConfigInvalid"), HasSubstr("ContainerNotFound"), Not(HasSubstr("\n"))));
}

TEST(Azblob, PagesAndShowsTheCustomerKeyOnlyForBlobs) {
  // Listings carry a comp parameter and get two pages; other requests get the blob. The first
  // listing has no marker and returns "n" with the next marker "+2"; the second sends that back,
  // returns "n+2" and ends with an empty marker. The plus has to arrive unchanged to appear in the
  // name.
  const StandIn server([](const Asked &asked) -> Reply {
    if (asked.query("comp").empty()) return fileReply(asked, "contents");
    const std::string marker = asked.query("marker");
    return {200, "<EnumerationResults><Blobs><Blob><Name>n" + marker + "</Name></Blob></Blobs><NextMarker>" +
                     (marker.empty() ? "+2" : "") + "</NextMarker></EnumerationResults>"};
  });
  const std::string key(32, 'k');
  const Handle handle("azblob", {{"endpoint", server.url()},
                                 {"container", "c"},
                                 {"skip_signature", "on"},
                                 {"encryption_key", Cloud::Base64::encode(key)}});
  EXPECT_THAT(handle.items(""), ElementsAre("n:0", "n+2:0"));
  EXPECT_EQ(server.requests().back().header("x-ms-encryption-key"), "");
  EXPECT_EQ(handle.read("n", 0, 3), "con");
  // The digest is taken over the raw key and not its Base64 form; openssl computes it
  // independently of the client.
  EXPECT_EQ(server.requests().back().header("x-ms-encryption-key-sha256"),
            Cloud::Base64::encode(outputOf({"openssl", "sha256", "-binary"}, {.input = key})));
  EXPECT_THAT(handle.presign("n"), failsWith("Unsupported"));
}

TEST(Azblob, ReadsAListingAfterAStrayLineBreakWithEveryEntry) {
  // A strict XML parser refuses this: it has a bare ampersand, an entity that XML does not define
  // and, in the rounds below, a line break before the declaration. The entries must still come
  // out, with "films/" removed and the entity turned into its letter.
  const std::string listing =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><EnumerationResults ServiceEndpoint=\"http://a/\" "
      "ContainerName=\"c\"><Prefix>films/</Prefix><Delimiter>/</Delimiter><Blobs><BlobPrefix><Name>films/sub/</Name>"
      "</BlobPrefix><Blob><Name>films/a & b.mkv</Name><Properties><Content-Length>3</Content-Length></Properties>"
      "</Blob><Blob><Name>films/caf&eacute;.mkv</Name><Properties><Content-Length>4</Content-Length></Properties>"
      "</Blob></Blobs><NextMarker /></EnumerationResults>";
  for (const std::string start : {"\n", "\r\n  ", "\xEF\xBB\xBF\n"}) {
    const StandIn server([&](const Asked &) { return Reply{200, start + listing}; });
    EXPECT_THAT(
        Handle("azblob", {{"endpoint", server.url()}, {"container", "c"}, {"skip_signature", "on"}}).items("films"),
        ElementsAre("sub/", "a & b.mkv:3", "caf\u00E9.mkv:4"))
        << Util::printable(start);
  }
}

TEST(Stores, PutTheBucketInTheAddress) {
  // Scheme, endpoint and expected address. A path in the endpoint is dropped, https is assumed
  // where no scheme is given, and a host that already begins with the bucket does not get it
  // twice. OBS leaves obs.example.com without the bucket, and GCS names the bucket in the path.
  const std::tuple<const char *, const char *, const char *> cases[] = {
      {"cos", "cos.ap-beijing.myqcloud.com/ignored", "https://b.cos.ap-beijing.myqcloud.com/a"},
      {"cos", "http://b.store:8080", "http://b.store:8080/a"},
      {"obs", "http://obs.cn-north-4.myhuaweicloud.com", "http://b.obs.cn-north-4.myhuaweicloud.com/a"},
      {"obs", "obs.example.com", "https://obs.example.com/a"},
      {"oss", "oss-cn-beijing.aliyuncs.com", "https://b.oss-cn-beijing.aliyuncs.com/a"},
      {"tos", "", "https://b.tos-cn-beijing.volces.com/a"},
      {"gcs", "", "https://storage.googleapis.com/b/a"},
  };
  // With skip_signature the URL has no query, so it can be compared whole; disable_config_load
  // keeps the machine's own settings out.
  for (const auto &[scheme, endpoint, url] : cases)
    EXPECT_EQ(Handle(scheme,
                     {{"bucket", "b"}, {"endpoint", endpoint}, {"skip_signature", "on"}, {"disable_config_load", "on"}})
                  .presign("a"),
              url);
}

TEST(Stores, CheckTheirOptions) {
  // Other names for the same options: azure_container_name serves as container and, below,
  // master_key as account_key.
  const Options bucket{{"bucket", "b"}}, blobs{{"azure_container_name", "c"}, {"endpoint", "host"}};
  // Many cases add one option to the case before, to get past one check and reach the next. The
  // order of the checks therefore counts: without options b2 must name the bucket, and with a
  // bucket the bucket_id.
  const std::tuple<const char *, Options, const char *> cases[] = {
      {"oss", {}, "The bucket is misconfigured"},
      {"oss", {{"bucket", "evil.example/"}}, "The bucket is misconfigured"},
      {"oss", with(bucket, {{"addressing_style", "odd"}}), "the addressing style must be virtual, path or cname"},
      {"cos", {}, "The bucket is misconfigured"},
      {"cos", bucket, "endpoint is empty"},
      {"cos", with(bucket, {{"endpoint", "https:///path"}}), "endpoint host is empty"},
      {"obs", {}, "The bucket is misconfigured"},
      {"obs", bucket, "endpoint is empty"},
      {"obs", with(bucket, {{"endpoint", "http://["}}), "endpoint is invalid"},
      {"upyun", {}, "bucket is empty"},
      {"upyun", bucket, "operator is empty"},
      {"upyun", with(bucket, {{"operator", "o"}}), "password is empty"},
      {"b2", {}, "bucket is empty"},
      {"b2", bucket, "bucket_id is empty"},
      {"b2", with(bucket, {{"bucket_id", "1"}}), "application_key_id is empty"},
      {"b2", with(bucket, {{"bucket_id", "1"}, {"application_key_id", "k"}}), "application_key is empty"},
      {"azblob", {}, "missing field `container`"},
      {"azblob", {{"container", "c"}}, "endpoint is empty"},
      {"azblob", with(blobs, {{"master_key", "no*base64"}}), "invalid account_key: cannot decode as base64: "},
      {"azblob", with(blobs, {{"encryption_algorithm", "aes256"}}), "encryption_algorithm value must be AES256"},
      {"azdls", {}, "filesystem is empty"},
      {"azdls", {{"filesystem", "f"}}, "endpoint is empty"},
      {"azfile", {}, "missing field `share_name`"},
      {"azfile", {{"share_name", "s"}}, "endpoint is empty"},
      {"azfile", {{"share_name", "s"}, {"endpoint", "nas.example.com"}}, "account_name is empty"},
      {"gcs", {}, "The bucket is misconfigured"},
      {"swift", {}, "missing endpoint for Swift"},
      {"swift", {{"endpoint", "host"}}, "missing container for Swift"},
      {"swift",
       {{"endpoint", "host"}, {"container", "c"}, {"temp_url_hash_algorithm", "md5"}},
       "unsupported temp_url_hash_algorithm: md5. Expected: sha1, sha256, or sha512"},
  };
  for (const auto &[scheme, options, message] : cases)
    EXPECT_THAT(createError(scheme, options), AllOf(StartsWith("ConfigInvalid (permanent)"), HasSubstr(message)))
        << scheme;
  // Making a Handle from wrong options does not fail by itself; the error appears in the result of
  // its first call.
  EXPECT_THAT(Handle("tos", {}).list(""), HasSubstr("The bucket is misconfigured"));
}

} // namespace
} // namespace Testing
