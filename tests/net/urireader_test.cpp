/*
 * Reads known bytes back through a URI reader and compares them with what was put into the source.
 * The first group of tests shares a fixture that writes a random clip into a temporary directory,
 * then opens it by path, through nginx, through libvlc or from a descriptor. The HttpSource tests
 * feed the reader scripted replies instead, so that a refusal, a cut or a capped range comes at a
 * known point. Several tests open one reader many times, so they also depend on open replacing the
 * former source and its error.
 */
#include "net/urireader.h"

#include "net/fixtures.h"
#include "support/nginx.h"
#include "support/scripted_server.h"

#include <random>

using namespace Testing;
using HTTP::URIReader;
using testing::HasSubstr;
using Replies = std::vector<ScriptedServer::Reply>;

namespace {

const std::string kRanges = "Accept-Ranges: bytes\r\n";

// The string is sized first so that the reader has room to fill, then cut to what read returned. A
// read that meets the end therefore shows up as a shorter string, not as trailing zeros.
std::string readExactly(URIReader &reader, size_t count) {
  std::string bytes(count, '\0');
  bytes.resize(reader.read(bytes));
  return bytes;
}

// Copies the bytes into a string of its own, so a caller can go on using the reader without caring
// how long the buffer behind data stays valid.
std::string readRest(URIReader &reader) {
  char *data = nullptr;
  size_t length = 0;
  reader.readAll(data, length);
  return {data, length};
}

class SourceReader : public testing::Test {
protected:
  // Members are initialised in the order of their declaration, before this body runs: root must
  // stay ahead of path, and both path and contents must exist before the file is written. The
  // reader comes last, so it is destroyed before the directory.
  SourceReader() { writeFile(path, contents); }

  TempDir root;
  std::string path = root / "clip.mp4";
  std::string contents = randomBytes(6'000'000);
  URIReader reader;
};

TEST_F(SourceReader, EverySeekableKindGivesTheSameBytes) {
  const Certificate files = makeCertificate(root);
  // Has to be set before the https source is opened, since the certificate was made just now and
  // no system store knows it.
  setenv("SSL_CERT_FILE", files.certificate.c_str(), 1);
  const Nginx plain(root.path(), {.server = "location = /old { return 301 /clip.mp4; }"});
  const Nginx secure(root.path(), {.tls = files});
  for (const std::string &source : {path, plain.url("/old"), secure.url("/clip.mp4"), "libvlc://file" + path}) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(reader.open(source)) << reader.getError();
    EXPECT_EQ(reader.getSize(), contents.size());
    // Seeded afresh for each source, so all four are asked for the same positions and a failure
    // can be repeated.
    std::mt19937 random(1);
    for (int i = 0; i < 16; ++i) {
      // Odd rounds ask for up to 300,000 bytes and even ones for up to 100, to mix long reads with
      // short hops. A range may pass the end: from 5,999,990 a count of 100 must give 10 bytes,
      // just as substr does.
      const size_t start = random() % contents.size(), count = 1 + random() % (i % 2 ? 300'000 : 100);
      ASSERT_TRUE(reader.seek(start));
      ASSERT_TRUE(readExactly(reader, count) == contents.substr(start, count)) << start << "+" << count;
    }
    // The size itself is a valid position and counts as the end. Seeking back from there must
    // clear that state, or the reads below would give nothing.
    ASSERT_TRUE(reader.seek(contents.size()));
    EXPECT_TRUE(reader.isEOF());
    ASSERT_TRUE(reader.seek(1000));
    char *data = nullptr;
    size_t length = 0;
    // Takes bytes 1000 to 1049, so readRest has to go on at 1050 without a gap or a repeat.
    ASSERT_EQ(reader.readSome(data, length, 50), 50u);
    EXPECT_EQ(std::string(data, length), contents.substr(1000, 50));
    EXPECT_TRUE(readRest(reader) == contents.substr(1050));
    EXPECT_TRUE(reader.isEOF() && !reader.failed());
    reader.close();
    EXPECT_FALSE(reader || reader.seek(0) || reader.getSize());
  }
}

TEST_F(SourceReader, ReadsAndShortSeeksShareOneRequest) {
  const Nginx nginx(root.path());
  ASSERT_TRUE(reader.open(nginx.url("/clip.mp4")));
  // Each round steps back one byte after a read, then later skips 400,000 forward, from start +
  // 100,008 to the next start + 8. Neither move may cost a new request.
  for (size_t start = 0; start < contents.size(); start += 500'000) {
    ASSERT_TRUE(reader.seek(start + 8) && readExactly(reader, 1).size() == 1 && reader.seek(start + 8));
    ASSERT_TRUE(readExactly(reader, 100'000) == contents.substr(start + 8, 100'000));
  }
  // Draining the response lets the request finish, and nginx logs a request when it ends. The log
  // line can come a little after the last byte, hence the wait. Its 6000000 is the clip's full
  // size, although the first read began at byte 8.
  readRest(reader);
  ASSERT_TRUE(waitUntil([&] { return nginx.requests().size() >= 2; }));
  EXPECT_THAT(nginx.requests(), testing::ElementsAre(HasSubstr("HEAD"), HasSubstr("GET /clip.mp4 206 6000000")));
}

TEST_F(SourceReader, AFileIsReadInTheSizesAskedForUntilItShrinks) {
  Collector collector;
  ASSERT_TRUE(reader.open(path));
  EXPECT_EQ(reader.readSome(1'000'000, collector), 1'000'000u);
  // Leaves 500 bytes beyond the position. The reader must deliver just those and then report the
  // error; had it read ahead of the million asked for, older bytes from beyond the cut would turn
  // up in the collector.
  ASSERT_EQ(truncate(path.c_str(), 1'000'500), 0);
  reader.readAll(collector);
  EXPECT_TRUE(collector.bytes == contents.substr(0, 1'000'500));
  EXPECT_EQ(reader.getPos(), 1'000'500u);
  EXPECT_THAT(reader.getError(), HasSubstr("shrunk"));
}

TEST_F(SourceReader, APathThatExistsIsTakenLiterally) {
  writeFile(root / "a#b/take #1?.mp4", "odd");
  writeFile(root / "a#b/plain.mp4", "plain");
  ASSERT_EQ(chdir((root / "a#b").c_str()), 0);
  URIReader relative(std::string("plain.mp4"));
  EXPECT_EQ(readRest(relative), "plain");
  // When open fails, the error text takes the place of the bytes, so the failed comparison prints
  // the reason.
  for (const std::string &text : {root / "a#b/take #1?.mp4", "file://" + root / "a#b/take #1?.mp4", {"take #1?.mp4"}})
    EXPECT_EQ(reader.open(text) ? readRest(reader) : reader.getError(), "odd");
  // No file has this literal name, so the part from the question mark on is taken as a query and
  // the clip itself opens.
  EXPECT_TRUE(reader.open(path + "?query"));

  writeFile(root / "a#b/inner/x", "");
  // The link points to a#b/inner, so the system resolves link/.. to a#b and finds "plain". Folding
  // the dots in the text first would give root/plain.mp4 and these other bytes.
  writeFile(root / "plain.mp4", "beside the link");
  ASSERT_EQ(symlink((root / "a#b/inner").c_str(), (root / "link").c_str()), 0);
  EXPECT_EQ(reader.open(root / "link/../plain.mp4") ? readRest(reader) : reader.getError(), "plain");
}

TEST_F(SourceReader, APlainFunctionCanReceiveTheBytes) {
  // Static, so that the lambda can use it without a capture; a lambda that captures does not
  // convert to a plain function pointer. The exchange at the end empties it for a repeated run in
  // the same process.
  static std::string received;
  const auto keep = [](const char *data, size_t length) { return received.append(data, length), length; };
  ASSERT_TRUE(reader.open(path));
  EXPECT_EQ(reader.readSome(1000, keep), 1000u);
  reader.readAll(keep);
  EXPECT_TRUE(std::exchange(received, "") == contents);
}

TEST_F(SourceReader, AFailedOpenTellsWhy) {
  const Nginx nginx(root.path());
  writeFile(root / "empty", "");
  // The environment belongs to the whole process, and the S3 test below sets this variable.
  unsetenv("S3_ACCESS_KEY_ID");
  const std::pair<std::string, const char *> cases[] = {{root / "missing", "No such file"},
                                                        {root / "empty", "is empty"},
                                                        {root.path(), "not a regular file"},
                                                        {nginx.url("/missing"), "404 Not Found"},
                                                        {loopbackUrl(freePort()), "Connection refused"},
                                                        {"s3+http://127.0.0.1/b/o", "S3_ACCESS_KEY_ID"},
                                                        {"libvlc://file" + root / "missing", "vlc_stream_NewURL"},
                                                        {"gopher://u:pw@h/", "not implemented: gopher://***@h/"}};
  for (const auto &[source, reason] : cases) {
    EXPECT_FALSE(reader.open(source) || reader) << source;
    EXPECT_THAT(reader.getError(), HasSubstr(reason));
  }
}

TEST_F(SourceReader, ReadsStandardInputWithoutClosingIt) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  dup2(ends[0], STDIN_FILENO);
  // The temporary is gone at the end of the statement. The write end has to be closed for the
  // reader to meet an end after "piped" instead of waiting for more.
  Socket::Connection(ends[1], -1).SendNow("piped");
  ASSERT_TRUE(reader.open(HTTP::URL("-")));
  EXPECT_FALSE(reader.seek(0));
  EXPECT_EQ(readRest(reader), "piped");
  ASSERT_TRUE(reader.open(ends[0]));
  EXPECT_EQ(readRest(reader), "");
  // A result of 0 means end of file on a descriptor that is still open; a closed one would give
  // -1. The array merely serves as a buffer here.
  EXPECT_EQ(read(STDIN_FILENO, ends, 1), 0);
}

TEST(HttpSource, TellsTheEndFromAFailure) {
  // The first two answer HEAD with a length of 6 and differ in whether they offer ranges. The
  // reply hangUp sends nothing and closes.
  const ScriptedServer::Reply ranged{httpResponse("200 OK", "", kRanges, 6)}, plain{httpResponse("200 OK", "", "", 6)};
  const ScriptedServer::Reply whole{httpResponse("200 OK", "abcdef")}, hangUp{"", true};
  const auto part = [](const char *range, const char *body) -> ScriptedServer::Reply {
    return {httpResponse("206 Partial", body, std::string("Content-Range: bytes ") + range + "/6\r\n")};
  };
  // The length known from HEAD decides what an end means. In "cut at close" the GET reply has no
  // length, so its close could pass for a proper end, but 3 of the promised 6 bytes make it a
  // failure. In the resumed case, "ab" is followed by requests that bring "cd" and "ef".
  const struct {
    const char *name;
    Replies replies;
    bool seekable;
    const char *bytes;
    bool failed;
  } cases[] = {
      {"HEAD refused", {{httpResponse("405 No")}, whole}, false, "abcdef", false},
      {"HEAD refused, GET retried", {{httpResponse("405 No")}, hangUp, whole}, false, "abcdef", false},
      {"no ranges", {{httpResponse("200 OK", "", "Accept-Ranges: none\r\n", 6)}, whole}, false, "abcdef", false},
      {"size withheld", {{httpResponse("200 OK", "", kRanges)}, whole}, false, "abcdef", false},
      {"capped ranges", {ranged, part("0-2", "abc"), part("3-5", "def")}, true, "abcdef", false},
      {"HEAD refused, resumed in capped ranges",
       {{httpResponse("405 No")},
        {httpResponse("200 OK", "ab", kRanges, 6), true},
        part("2-3", "cd"),
        part("4-5", "ef")},
       false,
       "abcdef",
       false},
      {"HEAD refused, capped unasked",
       {{httpResponse("405 No")}, part("0-2", "abc"), part("3-5", "def")},
       false,
       "abcdef",
       false},
      {"empty range", {ranged, part("0-0", "")}, true, "", true},
      {"error page", {ranged, {httpResponse("500 Oops", "page")}}, true, "", true},
      {"gone midway", {ranged, {httpResponse("200 OK", "abc", "", 6), true}, hangUp}, true, "abc", true},
      {"cut at close", {plain, {"HTTP/1.0 200 OK\r\n\r\nabc", true}}, false, "abc", true}};
  for (const auto &test : cases) {
    SCOPED_TRACE(test.name);
    const ScriptedServer server(test.replies);
    URIReader reader(server.url());
    // Asked before the body is read, so a refused HEAD gives false even where the GET then offers
    // ranges.
    EXPECT_EQ(reader.isSeekable(), test.seekable);
    EXPECT_EQ(readRest(reader), test.bytes);
    EXPECT_EQ(reader.failed(), test.failed);
  }
}

TEST(HttpSource, SeeksFarIntoAHugeResourceAndRecoversFromAFailure) {
  // The size exceeds 32 bits, and the last four bytes start at 4,999,999,996. The first request
  // for them meets 503 and the next is served; a GET with another range or user agent gets an
  // empty reply.
  const ScriptedServer server([refusals = 1](const std::string &request, size_t) mutable -> ScriptedServer::Reply {
    if (request.starts_with("HEAD")) return {httpResponse("200 OK", "", kRanges, 5'000'000'000)};
    if (headerOf(request, "Range") != "bytes=4999999996-" || headerOf(request, "User-Agent") != "Player") return {""};
    if (refusals-- > 0) return {httpResponse("503 Busy")};
    return {httpResponse("206 Partial", "tail", "Content-Range: bytes 4999999996-4999999999/5000000000\r\n")};
  });
  URIReader reader;
  reader.userAgent = "Player";
  ASSERT_TRUE(reader.open(server.url()));
  // Bytes and error are joined, so the first round must give no bytes and the second no error.
  // That needs seek to clear the failure and a read of 10 to accept the 4 that remain.
  for (const char *expected : {"503 Busy", "tail"}) {
    ASSERT_TRUE(reader.seek(reader.getSize() - 4));
    const std::string bytes = readExactly(reader, 10);
    EXPECT_EQ(bytes + reader.getError(), expected);
  }
  // This range gets the empty reply, so the read is left waiting and has to end because of the
  // stop.
  ASSERT_TRUE(reader.seek(0));
  EXPECT_TRUE(endsOnStop([&] { readExactly(reader, 1); }, [] { return true; }));
}

TEST(HttpSource, SignsEveryS3RequestAsBotocoreDoes) {
  // Four requests come of this: HEAD, a GET cut after "abc", its continuation, which is
  // redirected, and the GET at the new place. The last reply holds the whole body, so the reader
  // must drop the three bytes it already has.
  const ScriptedServer store(Replies{{httpResponse("200 OK", "", kRanges, 6)},
                                     {httpResponse("200 OK", "abc", "", 6), true},
                                     {httpResponse("307 Moved", "", "Location: /bucket/other\r\n")},
                                     {httpResponse("200 OK", "abcdef")}});
  setenv("S3_ACCESS_KEY_ID", "id", 1);
  setenv("S3_SECRET_ACCESS_KEY", "top/secret", 1);
  URIReader reader("s3+" + store.url("/bucket/a%20%23%3f%26.mp4?versionId=3"));
  EXPECT_EQ(readRest(reader), "abcdef");
  EXPECT_EQ(reader.getURI().protocol, "s3+http");

  Arguments fields;
  std::vector<std::string> signatures;
  for (const std::string &request : store.requests()) {
    fields.insert(fields.end(), {split(request, ' ')[0], split(request, ' ')[1], headerOf(request, "Date")});
    signatures.push_back(headerOf(request, "Authorization"));
  }
  EXPECT_EQ(signatures.size(), 4u);
  // Botocore gets method, target and date in threes, in the order of the requests. Its own clock
  // is replaced by the date each request carried, as the date is part of what is signed.
  EXPECT_EQ(signatures, split(outputOf(python(R"(
import sys, urllib.parse, botocore.auth, botocore.compat, botocore.credentials
signer = botocore.auth.HmacV1Auth(botocore.credentials.Credentials("id", "top/secret"))
for method, target, date in zip(*[iter(sys.argv[1:])] * 3):
    signer._get_date = lambda: date
    print("AWS id:" + signer.get_signature(method, urllib.parse.urlsplit(target), botocore.compat.HTTPHeaders()))
)",
                                              fields))));
}

} // namespace
