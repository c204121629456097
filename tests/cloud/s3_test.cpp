#include "cloud/behaviour.h"
#include "cloud/stand_in.h"
#include "storage/shared/pages.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "util/encoding.h"

using namespace testing;

namespace Testing {
namespace {

struct S3rverPeer : Peer {
  explicit S3rverPeer(const Files &files) {
    waitForPort(port, s3rver);
    for (const auto &[path, contents] : files)
      outputOf({"curl", "-sSf", "-XPUT", "--data-binary", "@-", "-H", "Content-Type: application/octet-stream",
                loopbackUrl(port, "/films/" + Cloud::percentEncode(path, "/"))},
               {.input = contents});
    scheme = "s3";
    options = {{"endpoint", loopbackUrl(port)},
               {"bucket", "films"},
               {"region", "us-east-1"},
               {"access_key_id", "S3RVER"},
               {"secret_access_key", "S3RVER"}};
    wrongCredentials = {{"access_key_id", "STRANGER"}};
    presigns = true;
    hasFolders = false;
  }

  TempDir folder;
  uint16_t port = freePort();
  // Its continuation tokens use DES.
  Process s3rver{{"node", "--openssl-legacy-provider", sourcePath("tests/node_modules/s3rver/bin/s3rver.js"),
                  "--silent", "-d", folder.path(), "-a", "127.0.0.1", "-p", std::to_string(port), "--configure-bucket",
                  "films"}};
};

INSTANTIATE_TEST_SUITE_P(S3, Behaviour, Values(startPeer<S3rverPeer>));

/// Signs a request afresh, at the time that it states, and prints the Authorization header or the URL's signature.
constexpr const char *kBotocore = R"(
import datetime, sys, urllib.parse
from unittest import mock
from botocore import auth, awsrequest, credentials
key, secret, token, service, method, url, body, *lines = sys.argv[1:]
headers = dict(line.split(': ', 1) for line in lines)
address, _, query = url.partition('?')
query = dict(urllib.parse.parse_qsl(query))
owner = credentials.Credentials(key, secret, token or None)
now = datetime.datetime.strptime(headers.get('x-amz-date') or query['X-Amz-Date'], '%Y%m%dT%H%M%SZ')
if headers:
    for name in 'authorization', 'accept', 'content-length', 'x-amz-security-token':
        headers.pop(name, None)
    signer = auth.S3SigV4Auth(owner, service, 'eu-west-1')
else:
    signer = auth.S3SigV4QueryAuth(owner, service, 'eu-west-1', expires=int(query['X-Amz-Expires']))
    query = {name: value for name, value in query.items() if not name.startswith('X-Amz-')}
request = awsrequest.AWSRequest(method, address, headers, body.encode(), query)
with mock.patch.object(auth.datetime, 'datetime', mock.Mock(utcnow=lambda: now)):
    signer.add_auth(request)
print(request.headers['Authorization'] if headers else request.url.partition('X-Amz-Signature=')[2], end='')
)";

struct Key {
  std::string id, secret, token;
};

void expectSignedWith(const Asked &asked, const Key &key, const std::string &service = "s3") {
  Arguments arguments{key.id, key.secret, key.token, service, asked.method, asked.url.text(), asked.body};
  for (const auto &[name, value] : asked.headers) arguments.push_back(name + ": " + value);
  EXPECT_EQ(asked.headers.empty() ? asked.query("X-Amz-Signature") : asked.header("authorization"),
            outputOf(python(kBotocore, arguments)));
}

std::string credentialsXml(const std::string &id) {
  return "<Credentials><AccessKeyId>" + id + "</AccessKeyId><SecretAccessKey>lent</SecretAccessKey><SessionToken>pass" +
         "</SessionToken><Expiration>2999-01-01T00:00:00Z</Expiration></Credentials>";
}

/// A stand-in that answers for S3, STS and the instance metadata service, in a home without AWS settings.
struct S3 : Test {
  S3() {
    setenv("HOME", home.path().c_str(), 1);
    forgetSettings();
    setenv("AWS_EC2_METADATA_SERVICE_ENDPOINT", server.url().c_str(), 1);
    for (const std::string host : {"s3", "sts", "films.s3", "d--euw1-az1--x-s3.s3express-euw1-az1"})
      Cloud::divertOrigin("https://" + host + ".eu-west-1.amazonaws.com", server.url());
  }

  // The tests set some of them, and the tests after them in the process must not see them.
  ~S3() override { forgetSettings(); }

  static void forgetSettings() {
    for (const char *name :
         {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE", "AWS_CONFIG_FILE",
          "AWS_SHARED_CREDENTIALS_FILE", "AWS_REGION", "AWS_DEFAULT_REGION", "AWS_ENDPOINT", "AWS_ENDPOINT_URL",
          "AWS_S3_ENDPOINT", "AWS_EC2_METADATA_DISABLED", "AWS_EC2_METADATA_SERVICE_ENDPOINT"})
      unsetenv(name);
  }

  static Reply answer(const Asked &asked) {
    const std::string &path = asked.url.path;
    if (path == "/latest/api/token") return {200, "ticket"};
    if (path.starts_with("/latest/") && asked.header("x-aws-ec2-metadata-token") != "ticket") return {401};
    if (path.ends_with("/security-credentials/")) return {200, "player\n"};
    if (path.ends_with("/security-credentials/player"))
      return {200,
              R"({"AccessKeyId":"INSTANCE","SecretAccessKey":"s","Token":"t","Expiration":"2999-01-01T00:00:00Z"})"};
    if (asked.method == "POST")
      return {200, "<AssumeRoleResponse><AssumeRoleResult>" + credentialsXml("ROLE") +
                       "</AssumeRoleResult></AssumeRoleResponse>"};
    if (asked.url.query == "session")
      return {200, "<CreateSessionResult>" + credentialsXml("SESSION") + "</CreateSessionResult>"};
    if (path.ends_with("/busy"))
      return {503, "<Error><Code>SlowDown</Code><Message>token se+cret/token</Message><Token-0>x</Token-0></Error>"};
    return asked.query("delimiter").empty() ? fileReply(asked, "contents") : page(asked);
  }

  /// Endless pages of 400 objects.
  static Reply page(const Asked &asked) {
    const std::string token = asked.query("continuation-token"), from = token + asked.query("marker");
    const int first = from.empty() ? 1000 : std::stoi(from.substr(from.size() - 4)) + 1;
    std::string body = "<ListBucketResult><IsTruncated>true</IsTruncated>";
    if (asked.query("list-type") == "2")
      body += "<NextContinuationToken>+/=" + std::to_string(first + 399) + "</NextContinuationToken>";
    for (int i = first; i < first + 400; ++i)
      body += "<Contents><Key>" + asked.query("prefix") + std::to_string(i) + "</Key><Size>1</Size></Contents>";
    return {200, body + "</ListBucketResult>"};
  }

  /// The access key with which a read is signed, or its error.
  std::string keyUsed(const Options &more) const {
    const std::string result = Handle("s3", with(bucket, more)).read("a", 0, 8);
    if (result != "contents") return result;
    const std::string header = server.requests().back().header("authorization");
    return header.empty() ? "none" : split(split(header, '=').at(1), '/').at(0);
  }

  const TempDir home;
  const StandIn server{answer};
  const Key key{"AKID", "se/cr+et", "se+cret/token"};
  const Options bucket{{"bucket", "films"}, {"region", "eu-west-1"}};
  const Options keyed =
      with(bucket, {{"access_key_id", key.id}, {"secret_access_key", key.secret}, {"token", key.token}});
};

TEST_F(S3, SignaturesEqualBotocores) {
  const std::string path = "a b/100%+é~*(1)";
  const Options options = with(keyed, {{"request_payer", "on"}, {"enable_virtual_host_style", "true"}});
  const Handle handle("s3",
                      with(options, {{"aws_sse_customer_key_base64", Cloud::Base64::encode(std::string(32, 'k'))}}));
  EXPECT_EQ(handle.read(path, 1, 2), "on");
  EXPECT_THAT(handle.items(path), SizeIs(1000));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  expectSignedWith(requests[0], key);
  expectSignedWith(requests[2], key);
  EXPECT_EQ(requests[0].url.text(), "http://films.s3.eu-west-1.amazonaws.com/a%20b/100%25%2B%C3%A9~%2A%281%29");
  EXPECT_EQ(requests[0].header("x-amz-server-side-encryption-customer-key-md5"),
            Cloud::Base64::encode(outputOf({"openssl", "md5", "-binary"}, {.input = std::string(32, 'k')})));
  EXPECT_EQ(requests[2].header("x-amz-server-side-encryption-customer-key"), "");
  EXPECT_EQ(requests[2].header("x-amz-request-payer"), "requester");
  EXPECT_THAT(handle.presign(path), failsWith("Unsupported"));

  const Asked presigned{"GET", Cloud::Url::parse(Handle("s3", options).presign(path)).value()};
  EXPECT_EQ(presigned.query("X-Amz-Expires"), "3600");
  EXPECT_EQ(presigned.query("x-amz-request-payer"), "requester");
  expectSignedWith(presigned, key);
}

TEST_F(S3, PagesByTokenOrByMarkerUntilItHasEnough) {
  for (const char *older : {"off", "on"}) {
    const auto items = Handle("s3", with(keyed, {{"disable_list_objects_v2", older}})).items("films");
    ASSERT_THAT(items, SizeIs(1000));
    EXPECT_EQ(items.back(), "1999:1");
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[2].query("continuation-token"), "+/=1799");
  EXPECT_EQ(requests[5].query("marker"), "films/1799");
}

TEST(S3Listing, CostsAFewTimesItsAnswer) {
  std::string keys = "<ListBucketResult><IsTruncated>false</IsTruncated>";
  for (int i = 0; i < 1'000'000; ++i) keys += "<Contents><Key>" + std::to_string(i) + "</Key><Size>1</Size></Contents>";
  const StandIn server([&](const Asked &asked) {
    return asked.url.path == "/films/a" ? fileReply(asked, "abc") : Reply{200, keys + "</ListBucketResult>"};
  });
  const std::string options = R"({"bucket":"films","region":"r","access_key_id":"k","secret_access_key":"s",)"
                              R"("endpoint":")" +
                              server.url() + "\"}";
  const MeasuredOutcome outcome = runMeasured({buildPath("tests/cloud_c_host"), "s3", options});
  EXPECT_THAT(outcome.output, EndsWith("] abc"));
  EXPECT_EQ(split(outcome.output, '{').size() - 1, 1000u);
  EXPECT_TRUE(kSanitized || outcome.peakMemoryKiB < 256 << 10) << outcome.peakMemoryKiB;
}

TEST(S3Listing, ReadsWhatRealStoresAnswerInEachOfItsForms) {
  const auto object = [](const std::string &key, const std::string &size, const std::string &more) {
    return "<Contents><Key>" + key + "</Key><LastModified>2026-12-01T10:00:00.000Z</LastModified><ETag>" +
           "&quot;9b2cf535f27731c974343645a3985328&quot;</ETag><Size>" + size + "</Size>" + more +
           "<StorageClass>STANDARD</StorageClass></Contents>";
  };
  const std::string head =
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>films</Name>"
                        "<Prefix>films/</Prefix><KeyCount>3</KeyCount><MaxKeys>1000</MaxKeys><Delimiter>/</Delimiter>"
                        "<IsTruncated>false</IsTruncated>",
                    owner = "<Owner><ID>02d6176db174dc93cb1b899f7c6078f0</ID><DisplayName>minio</DisplayName></Owner>",
                    folder = "<CommonPrefixes><Prefix>films/sub/</Prefix></CommonPrefixes>",
                    tail = "</ListBucketResult>";
  const std::string answers[] = {
      // As AWS writes it, and as MinIO does.
      head + object("films/a b.mkv", "1234", "") + object("films/\u00E9t\u00E9.mp4", "42", "") + folder + tail,
      head + folder + object("films/a b.mkv", "1234", owner) + object("films/\u00E9t\u00E9.mp4", "42", owner) + tail,
      // With a byte order mark, comments, an instruction, CDATA and references.
      "\xEF\xBB\xBF" + head + "<!-- listed -->" + object("<![CDATA[films/a b.mkv]]>", "1234", "") + "<?stamp 1?>" +
          object("films/&#xE9;t&#233;.mp4", "\n42\n", "") + folder + tail,
      // After a stray line break, with HTML's references, and after a byte order mark and a line break.
      "\n" + head + object("films/a b.mkv", "1234", "") + object("films/&eacute;t&eacute;.mp4", "42", "") + folder +
          tail,
      "\xEF\xBB\xBF\r\n" + head + object("films/a b.mkv", "1234", "") + object("films/\u00E9t\u00E9.mp4", "42", "") +
          folder + tail,
  };
  for (const std::string &answer : answers) {
    const StandIn server([&](const Asked &) { return Reply{200, answer}; });
    const Handle handle("s3",
                        {{"endpoint", server.url()}, {"bucket", "films"}, {"region", "r"}, {"skip_signature", "on"}});
    EXPECT_THAT(handle.items("films"), ElementsAre("sub/", "a b.mkv:1234", "\u00E9t\u00E9.mp4:42")) << answer;
  }
}

TEST(S3Listing, ReadsKeysThatAreNotUtf8WithU_FFFDAndWindows1252AsItIs) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"encoding=\"UTF-8\"", {"caf\uFFFD.mkv:1", "\uFFFD\u00E9:2"}},
      {"", {"caf\uFFFD.mkv:1", "\uFFFD\u00E9:2"}},
      {"encoding=\"windows-1252\"", {"caf\u00E9.mkv:1", "\u201C\u00C3\u00A9:2"}},
  };
  for (const auto &[encoding, names] : cases) {
    const std::string body = "<?xml version=\"1.0\" " + encoding +
                             "?><ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>films/caf\xE9.mkv"
                             "</Key><Size>1</Size></Contents><Contents><Key>films/\x93\xC3\xA9</Key><Size>2</Size>"
                             "</Contents></ListBucketResult>";
    const StandIn server([&](const Asked &) { return Reply{200, body}; });
    const Handle handle("s3",
                        {{"endpoint", server.url()}, {"bucket", "films"}, {"region", "r"}, {"skip_signature", "on"}});
    EXPECT_THAT(handle.items("films"), UnorderedElementsAreArray(names)) << encoding;
  }
}

TEST_F(S3, GivesUpOnAListingThatNeverEnds) {
  const StandIn circling([](const Asked &asked) {
    return Reply{200, std::string("<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>") +
                          (asked.query("continuation-token") == "a" ? "b" : "a") +
                          "</NextContinuationToken></ListBucketResult>"};
  });
  EXPECT_THAT(Handle("s3", with(keyed, {{"endpoint", circling.url()}})).list(""), HasSubstr("round in circles"));
  // Fresh tokens, and pages far larger than a listing of nothing needs.
  const std::string padding(10 << 20, ' ');
  const StandIn endless([&](const Asked &asked) {
    return Reply{200, "<ListBucketResult>" + padding + "<IsTruncated>true</IsTruncated><NextContinuationToken>" +
                          asked.query("continuation-token") + "+</NextContinuationToken></ListBucketResult>"};
  });
  EXPECT_THAT(Handle("s3", with(keyed, {{"endpoint", endless.url()}})).list(""),
              AllOf(failsWith("Unexpected"), HasSubstr("the listing's pages come to more than 256 MiB")));

  size_t pages = 0;
  EXPECT_THROW(Cloud::followPages([&](const std::string &) { return std::to_string(++pages); }), Cloud::Error);
  EXPECT_EQ(pages, Cloud::kMaxPages);
}

TEST_F(S3, LooksForAKeyInOrder) {
  const Options noInstance{{"disable_ec2_metadata", "on"}};
  EXPECT_THAT(keyUsed(noInstance), failsWith("PermissionDenied"));
  EXPECT_EQ(keyUsed(with(noInstance, {{"allow_anonymous", "on"}})), "none");
  EXPECT_EQ(keyUsed({}), "INSTANCE");

  writeFile(home / ".aws/credentials",
            "[default]\naws_access_key_id = FILE\naws_secret_access_key = s\n[other]\naws_access_key_id=X\n");
  writeFile(home / ".aws/config", "[profile work]\r\naws_access_key_id=WORK\r\naws_secret_access_key=s\r\n");
  EXPECT_EQ(keyUsed({}), "FILE");
  setenv("AWS_ACCESS_KEY_ID", "ENVIRONMENT", 1);
  setenv("AWS_SECRET_ACCESS_KEY", "s", 1);
  EXPECT_EQ(keyUsed({}), "ENVIRONMENT");
  EXPECT_EQ(keyUsed({{"profile", "work"}}), "WORK");
  EXPECT_EQ(keyUsed({{"disable_config_load", "on"}}), "INSTANCE");
  EXPECT_EQ(keyUsed(keyed), "AKID");
  EXPECT_EQ(keyUsed(with(keyed, {{"skip_signature", "on"}})), "none");
}

TEST_F(S3, AssumesARoleOnceForConcurrentCallers) {
  const Handle handle("s3", with(keyed, {{"role_arn", "arn:aws:iam::1:role/r"}, {"external_id", "x y"}}));
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 6; ++i) callers.emplace_back([&] { EXPECT_EQ(handle.read("a", 0, 3), "con"); });
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_THAT(requests[0].body,
              AllOf(HasSubstr("RoleArn=arn%3Aaws%3Aiam%3A%3A1%3Arole%2Fr"), HasSubstr("ExternalId=x%20y")));
  expectSignedWith(requests[0], key, "sts");
  expectSignedWith(requests[6], {"ROLE", "lent", "pass"});
}

TEST_F(S3, ReadsADirectoryBucketInASession) {
  EXPECT_EQ(keyUsed(with(keyed, {{"bucket", "d--euw1-az1--x-s3"}})), "SESSION");
  EXPECT_EQ(server.requests().back().header("x-amz-s3session-token"), "pass");
  EXPECT_THAT(createError("s3", with(bucket, {{"bucket", "d--usw2-az1--x-s3"}})), HasSubstr("not in the region"));
}

TEST_F(S3, TakesRegionAndEndpointFromTheEnvironment) {
  const Options options{{"bucket", "b"}, {"skip_signature", "on"}};
  EXPECT_THAT(createError("s3", options), HasSubstr("region is missing"));
  setenv("AWS_DEFAULT_REGION", "cn-north-1", 1);
  setenv("AWS_S3_ENDPOINT", "http://store:9000", 1);
  EXPECT_EQ(Handle("s3", options).presign("/a"), "http://store:9000/b/a");
  EXPECT_EQ(Handle("s3", with(options, {{"disable_config_load", "on"}})).presign("a"),
            "https://s3.cn-north-1.amazonaws.com.cn/b/a");
}

TEST_F(S3, ReportsTheStoresErrorWithoutSecrets) {
  EXPECT_EQ(
      Handle("s3", keyed).read("busy", 0, 1),
      "error: RateLimited (temporary) at read, context: { service: s3, endpoint: https://s3.eu-west-1.amazonaws.com, "
      "path: busy } => HTTP status 503, source: SlowDown: token ***");
  // No option holds this one.
  setenv("AWS_ACCESS_KEY_ID", key.id.c_str(), 1);
  setenv("AWS_SECRET_ACCESS_KEY", key.secret.c_str(), 1);
  setenv("AWS_SESSION_TOKEN", key.token.c_str(), 1);
  EXPECT_THAT(Handle("s3", bucket).read("busy", 0, 1), EndsWith("SlowDown: token ***"));
}

} // namespace
} // namespace Testing
