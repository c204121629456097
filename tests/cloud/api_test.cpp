#include "cloud/handle.h"

#include "lib/browse.h"
#include "storage/schemes.h"
#include "storage/shared/expiring.h"
#include "support/nginx.h"
#include "support/paths.h"

#include <thread>

using namespace testing;

namespace Testing {
namespace {

TEST(Api, ServesACHostAndExportsNothingElse) {
  const TempDir folder;
  writeFile(folder / "a", "abcdef");
  const Nginx web(folder.path());
  const std::string host = buildPath("tests/cloud_c_host");
  EXPECT_EQ(outputOf({host, "fs", "{\"root\":\"" + folder.path() + "\"}"}),
            R"([{"path":"/a","name":"a","dir":false,"size":6}] abc)");
  EXPECT_EQ(outputOf({host, "http", "{\"endpoint\":\"" + web.url() + "\"}"}), "- abc");
  const auto exports = split(outputOf({"nm", "-D", "--defined-only", "-j", buildPath("lib/libLMRCloud.so")}));
  EXPECT_THAT(exports, AllOf(SizeIs(15), Each(StartsWith("lmrc_"))));
}

TEST(Api, DescribesItselfAndToleratesNull) {
  EXPECT_THAT(lmrc_version(), MatchesRegex(R"(lmrcloud 0\.1\.0 \([^ ]+ [^ ]+\))"));
  EXPECT_EQ(taken(lmrc_schemes()),
            R"(["webdav","s3","oss","cos","obs","tos","upyun","b2","azblob","azdls","azfile","gcs",)"
            R"("swift","ftp","sftp","fs","http","aliyun-drive","onedrive","gdrive","dropbox","pcloud","koofr",)"
            R"("yandex-disk","seafile"])");

  uint8_t byte;
  EXPECT_EQ(lmrc_read_range(nullptr, "a", 0, 1, &byte, 1), -1);
  EXPECT_FALSE(lmrc_list(nullptr, "") || lmrc_stat(nullptr, "") || lmrc_presign_read(nullptr, "", 0) ||
               lmrc_serve_start(nullptr) || lmrc_url_for(nullptr, "") || lmrc_last_error(nullptr) ||
               lmrc_scheme(nullptr));
  lmrc_serve_stop(nullptr);
  lmrc_free(nullptr);
  lmrc_string_free(nullptr);
}

TEST(Api, KeepsTheCreateErrorUntilTheNextBuild) {
  EXPECT_EQ(createError("S3\xE2\x82", {}), "unsupported scheme: S3\uFFFD");
  EXPECT_EQ(lmrc_create(nullptr, nullptr), nullptr);
  EXPECT_STREQ(lmrc_create_error(), "unsupported scheme: S3\uFFFD");
  const Handle handle("fs", {{"root", "/"}});
  EXPECT_EQ(lmrc_create_error(), nullptr);
  EXPECT_STREQ(lmrc_scheme(handle.get()), "fs");
}

TEST(Api, ReadsOptionsFromJson) {
  const std::string start = R"({"bucket":"b","region":"r","colour":1,)";
  const std::pair<std::string, std::string> cases[] = {
      {start + R"("enable_versioning":true,"delete_max_size":8,"aws_region":null,"aws_bucket":""} )", ""},
      {start + R"("BUCKET":"c","skip_signature":"ON","batch_max_operations":"+7"})", ""},
      {start + R"("x":1} x)",
       "ConfigInvalid (permanent) at  => the options are not JSON, source: parse error at line 1, column 46: syntax "
       "error while parsing value - invalid literal"},
      {start + R"("x":1)", "column 44: syntax error while parsing object - unexpected end of input; expected '}'"},
      {start + R"("secret_access_key":"hunter2)",
       "column 67: syntax error while parsing value - invalid string: missing closing quote"},
      {"[1]", "ConfigInvalid (permanent) at build, context: { service: s3 } => The bucket is misconfigured"},
      {start + "\"x\":" + std::string(200'000, '[') + std::string(200'000, ']') + "}", "The bucket is misconfigured"},
      {start + R"("AWS_REGION":"q"})",
       "ConfigInvalid (permanent) at  => failed to deserialize config, source: duplicate field `region`"},
      {start + R"("Skip_Signature":[1, "a"]})",
       R"(parse config 'Skip_Signature' with value '[1,"a"]' failed for "invalid bool value")"},
      {start + R"("delete_max_size":"1\u0000"})", "with value '1 ' failed for an invalid digit"},
      {start + R"("delete_max_size":"18446744073709551616"})", "failed for a value too large"},
      {start + R"("assume_role_session_tags":"a"})", R"(invalid type: string "a", expected a map)"},
  };
  for (const auto &[options, ending] : cases) {
    lmrc_free(lmrc_create("s3", options.c_str()));
    const std::string error = lmrc_create_error() ? lmrc_create_error() : "";
    EXPECT_THAT(error, AllOf(Conditional(ending.empty(), IsEmpty(), EndsWith(ending)), Not(HasSubstr("hunter2"))))
        << options.substr(0, 200);
  }
}

TEST(Api, ChecksEachSchemesOptions) {
  const std::tuple<std::string, Options, std::string> cases[] = {
      {"http", {}, "endpoint is empty"},
      {"webdav", {}, "endpoint is empty"},
      {"webdav", {{"endpoint", "http://a b"}}, "endpoint is invalid"},
      {"ftp", {}, "endpoint is empty"},
      {"ftp", {{"endpoint", "host:port"}}, "endpoint is invalid"},
      {"ftp", {{"endpoint", "http://host"}}, "endpoint is unsupported or invalid"},
      {"sftp", {}, "endpoint is empty"},
      {"sftp", {{"endpoint", "h"}, {"known_hosts_strategy", "ask"}}, "unknown known_hosts strategy: ask"},
      {"s3", {{"bucket", "b"}, {"checksum_algorithm", "MD5"}}, "\"MD5\" is not a supported checksum algorithm"},
  };
  for (const auto &[scheme, options, message] : cases)
    EXPECT_THAT(createError(scheme, options),
                AllOf(StartsWith("ConfigInvalid (permanent) at build, context: { service: " + scheme),
                      EndsWith(" => " + message)));
}

TEST(Api, ArgumentFailuresLeaveTheLastError) {
  const Handle handle("fs", {{"root", "/"}});
  EXPECT_EQ(lmrc_last_error(handle.get()), nullptr);
  const std::string overflow = "range overflow: offset=18446744073709551615 len=1";
  EXPECT_EQ(handle.read("a", UINT64_MAX, 1), "error: " + overflow);
  uint8_t bytes[9];
  EXPECT_EQ(lmrc_read_range(handle.get(), "a", 0, 10, bytes, sizeof bytes), -1);
  EXPECT_EQ(lmrc_read_range(handle.get(), "a", 0, 0, nullptr, 0), -1);
  lmrc_serve_stop(handle.get());
  EXPECT_EQ(lmrc_last_error(handle.get()), overflow);
  EXPECT_TRUE(taken(lmrc_stat(handle.get(), nullptr)));
  EXPECT_EQ(lmrc_last_error(handle.get()), nullptr);
}

TEST(Api, AnErrorTextOutlastsOtherThreadsCalls) {
  const Handle handle("fs", {{"root", "/"}}), other("fs", {{"root", "/"}});
  lmrc_url_for(handle.get(), "");
  lmrc_create("nothing", "");
  const char *last = lmrc_last_error(handle.get()), *create = lmrc_create_error();
  EXPECT_THAT(other.stat("nowhere"), failsWith("NotFound"));
  std::jthread([&] {
    handle.stat("nowhere");
    createError("fs", {});
  }).join();
  EXPECT_STREQ(last, "serve not started");
  EXPECT_STREQ(create, "unsupported scheme: nothing");
}

TEST(Api, ReportsErrorsToAnExitHandler) {
  static constexpr auto report = [] {
    lmrc_create("nothing", "");
    std::fputs(lmrc_create_error(), stderr);
  };
  EXPECT_EXIT((report(), std::atexit(report), std::exit(0)), ExitedWithCode(0), "nothing.*nothing");
}

TEST(Api, RefusesToLeaveTheRoot) {
  const TempDir folder;
  writeFile(folder / "secret", "secret");
  const Handle handle("fs", {{"root", folder / "root"}});
  for (const std::string &result :
       {handle.list(".."), handle.stat("a/../../secret"), handle.read("/../secret", 0, 6), handle.presign("../secret")})
    EXPECT_THAT(result, failsWith("PermissionDenied"));
  for (const char *path : {"../secret", "%2e%2E/secret", "..%2Fsecret", "a%00b"})
    EXPECT_EQ(fetch(handle.urlFor("") + path).status, "403 Forbidden") << path;
  for (const char *path : {"..", "/../secret", "a/../../secret", "a/.."})
    EXPECT_EQ(handle.urlFor(path), "error: a path may not hold a \"..\" segment") << path;
  for (const char *path : {"a/./b", "..a", "a..", "%2e%2e"}) EXPECT_THAT(handle.urlFor(path), StartsWith("http://"));
}

/// Lists the names given as the option "names", separated by "|".
struct Names : Cloud::Service {
  explicit Names(const Cloud::Settings &settings) : names(split(settings.text("names"), '|')) {}
  void list(const std::string &, const Cloud::EntrySink &sink, const Cloud::Stop &) override {
    for (const std::string &name : names)
      if (!sink({name, {.dir = name.ends_with('/')}})) return;
  }
  Cloud::Metadata stat(const std::string &, const Cloud::Stop &) override { throw std::logic_error("a fault"); }
  std::unique_ptr<Cloud::ByteStream> read(const std::string &, Cloud::ByteRange, const Cloud::Stop &) override {
    return {};
  }

  std::vector<std::string> names;
};

Cloud::Operator storageOf(const std::string &names) {
  static constexpr Cloud::Setting kSettings[] = {{"names", Cloud::Setting::Required}};
  return {"names", {kSettings, Cloud::makeService<Names>}, {{"names", names}}};
}

std::string listedNames(const std::string &names) {
  std::string listed;
  const std::string text = Cloud::listingText(storageOf(names), "/"), lead = "\"name\":\"";
  for (size_t at = 0; (at = text.find(lead, at)) != text.npos;) {
    at += lead.size();
    listed += text.substr(at, text.find("\",\"dir\"", at) - at) + "|";
  }
  return listed;
}

TEST(Listing, IsSortedAndEscaped) {
  EXPECT_EQ(listedNames("b.mkv|Zeta/|alpha/|A.mkv|B.MKV|b"), "alpha|Zeta|A.mkv|b|b.mkv|B.MKV|");
  EXPECT_EQ(listedNames("Éz|éa|ΑΣ|ασ|ας|İ|j"), "İ|j|éa|Éz|ΑΣ|ας|ασ|");
  EXPECT_EQ(listedNames("\"\\\t\n\r\x01\x7F\xFF"), "\\\"\\\\\\t\\n\\r\\u0001\x7F\uFFFD|");
}

TEST(Listing, IsCutBeforeItIsSorted) {
  std::string names;
  for (int i = 2500; i > 1000; --i) names += std::to_string(i) + "|";
  EXPECT_THAT(listedNames(names), AllOf(SizeIs(5000), StartsWith("1501|"), EndsWith("2500|")));
}

TEST(Operator, TurnsAFaultIntoAStorageError) {
  EXPECT_THAT([] { storageOf("a").stat("a"); }, ThrowsMessage<Cloud::Error>(StrEq("blocking task failed")));
}

TEST(Expiring, FetchesAgainAfterAFailureALapseOrARefusal) {
  using Cache = Cloud::Expiring<int>;
  Cache cache;
  int fetches = 0;
  const auto get = [&](int seconds) {
    return cache.get({}, [&] { return Cache::Lease{++fetches, std::chrono::seconds(seconds)}; });
  };
  EXPECT_THROW(cache.get({}, []() -> Cache::Lease { throw Cloud::cancelledError(); }), Cloud::Error);
  EXPECT_EQ(get(0), 1);
  EXPECT_EQ(get(3600), 2);
  cache.discard(1);
  EXPECT_EQ(get(3600), 2);
  cache.discard(2);
  EXPECT_EQ(get(3600), 3);
}

} // namespace
} // namespace Testing
