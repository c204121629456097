/*
 * Starts a host with an MP4 clip, asks it for playlists and segments over HTTP, and checks the
 * status lines, headers and bodies. Segment names give a start and an end in milliseconds, so the
 * 42 and 2042 that recur are the clip's first two boundaries. Most requests go through curl, a new
 * one for each; the tests about sockets, pipelining and kept-alive connections speak for
 * themselves, since there the state of one connection matters. The host is empty until a test
 * fills it, so that has to come before the first request.
 */
#include "base/digest.h"
#include "base/encode.h"
#include "base/strings.h"
#include "support/curl.h"
#include "support/host.h"
#include "support/log.h"
#include "support/media.h"
#include "support/pages.h"

#include <gmock/gmock.h>

namespace {

using namespace Testing;
using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

class Hls : public testing::Test {
protected:
  // Replaces any earlier host, then serves the clip as "film". The settings are JSON text. A test
  // that changes the clip's file has to do so before this call.
  void start(const std::string &settings = "{}") { host.emplace(Arguments{}, settings).startStream("film", film); }
  HttpAnswer get(const std::string &rest, const Arguments &options = {}) {
    return fetch(host->url("/hls/" + rest), options);
  }

  // The members depend on this order: the clip is made inside the folder, and on destruction the
  // host goes first, while its source still exists.
  const TempDir folder;
  // A key frame every 50 pictures and none at scene cuts: at 25 pictures a second that gives the
  // segments of exactly 2 s whose names the tests spell out.
  const std::string film = makeClip(folder / "film.mp4", 7, "-preset ultrafast -g 50 -sc_threshold 0");
  std::optional<Host> host;
};

TEST_F(Hls, WritesPlaylistsThatCarryTheViewersTokenAndWindow) {
  start();
  // The token holds an escaped line break and quote and a bare semicolon. They must come back
  // escaped: a raw line break would end the Set-Cookie line, and a raw semicolon would end the
  // cookie's value.
  const HttpAnswer master = get("film/index.m3u8?tkn=a%0d%0a%22;b&start=2.5&stop=5");
  EXPECT_EQ(master.header("Content-Type"), "application/vnd.apple.mpegurl");
  EXPECT_EQ(master.header("Set-Cookie"), "tkn=a%0d%0a%22%3bb; Max-Age=600");
  // The pattern has to match the whole body. The dot before tkn stands for the question mark,
  // which a regular expression would take as an operator.
  EXPECT_THAT(master.body, testing::MatchesRegex("#EXTM3U\r\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=[0-9]+,"
                                                 "RESOLUTION=320x180,FRAME-RATE=25,CODECS=\"avc1.42c0..,mp4a.40.2\"\r\n"
                                                 "0_1/index.m3u8.tkn=a%0d%0a%22%3bb&start=2.5&stop=5\r\n"));
  // The window runs from 2500 to 5000 ms. Its start falls inside 2042 to 4042, which is listed
  // whole; its stop cuts the next segment short, at 5000 - 4042 = 958 ms. The segment links keep
  // the token but not the window.
  EXPECT_EQ(get("film/0_1/index.m3u8?tkn=t&start=2.5&stop=5").body,
            "#EXTM3U\r\n#EXT-X-VERSION:3\r\n#EXT-X-TARGETDURATION:3\r\n#EXT-X-MEDIA-SEQUENCE:0\r\n"
            "#EXTINF:2.000000,\r\n2042_4042.ts?tkn=t\r\n#EXTINF:0.958000,\r\n4042_5000.ts?tkn=t\r\n#EXT-X-ENDLIST\r\n");
}

TEST_F(Hls, AnswersWhatItCannotServe) {
  start();
  // The body is only a part that the answer must contain. The track number 99999999999 does not
  // fit 32 bits and must not wrap round to a track that exists. For a stream that isn't running, a
  // segment gets a 404 but the playlist a 200 with an error tag inside.
  const struct {
    const char *path, *status, *body;
  } cases[] = {
      {"film/nonsense.ts", "404 URL mismatch", "wasn't understood"},
      {"film/7/0_2000.ts", "404 Track not valid", "Track not valid.\n"},
      {"film/0_99999999999/0_2000.ts", "404 Track not valid", "Track not valid.\n"},
      {"film/7/index.m3u8", "404 No corresponding track found", ""},
      {"film/index.m3u8?video=none&audio=none", "404 Error opening stream", "No HLS compatible tracks found"},
      {"other/0/0_2000.ts", "404 Error opening stream", "Could not retrieve stream: Stream open failed"},
      {"other/index.m3u8", "200 OK", "#EXTM3U\r\n#EXT-X-ERROR: Stream open failed\r\n#EXT-X-ENDLIST\r\n"},
      {"film+%00x/0/0_2000.ts", "404 Error opening stream", "Stream open failed"},
      {"film", "415 Unsupported Media Type", "<h1>Unsupported Media Type</h1>"},
  };
  for (const auto &[path, status, body] : cases) {
    const HttpAnswer answer = get(path);
    // A refusal, too, has to arrive as a complete answer. The path is printed because the loop
    // goes on after a failed row.
    EXPECT_EQ(answer.transfer, 0) << path;
    EXPECT_EQ(answer.status, status) << path;
    EXPECT_THAT(answer.body, HasSubstr(body)) << path;
  }
  // Both failures end the output, so a kept-alive client has to be told that the connection goes.
  for (const char *ending : {"film/index.m3u8?video=none&audio=none", "other/index.m3u8"})
    EXPECT_EQ(get(ending).header("Connection"), "close") << ending;
}

TEST_F(Hls, SendsTheSameSegmentChunkedOrWhole) {
  start();
  // The last segment, which ends with the data.
  const std::string path = "film/0_1/6042_7002.ts";
  const HttpAnswer chunked = get(path);
  EXPECT_EQ(chunked.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(chunked.header("Cache-Control"), "no-store");
  // In a transport stream packet the last of these bytes ends in the continuity counter, here 4.
  // This is the fourth segment, after those at 42, 2042 and 4042, and its counter does not start
  // again at 0, so joined segments show no break.
  EXPECT_EQ(toHex(chunked.body.substr(0, 4)), "47400014") << "a PAT that counts on from fragment 3";
  // Three kinds of client that must get a length in place of chunks: a certain player, known by
  // its user agent, HTTP/1.0, which has no chunked encoding, and one that asks for the connection
  // to be closed.
  for (const Arguments &client :
       {Arguments{"-A", "VLC/2.1.5 LibVLC/2.1.5"}, {"--http1.0"}, {"-H", "Connection: close"}}) {
    const HttpAnswer whole = get(path, client);
    EXPECT_EQ(whole.header("Content-Length"), std::to_string(chunked.body.size())) << client.back();
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary segments.
    EXPECT_TRUE(whole.body == chunked.body);
  }
  // With a single track number in the path, the segment holds that track alone: track 1 is the
  // sound.
  writeFile(folder / "audio.ts", get("film/1/0_2042.ts").body);
  EXPECT_THAT(ffprobe("-show_entries stream=codec_type", {folder / "audio.ts"}),
              AllOf(HasSubstr("audio"), Not(HasSubstr("video"))));
  // The clip lasts 7 s, so nothing of the track lies between 8 and 9 s. What remains is three
  // packets of 188 bytes, 564 in all.
  EXPECT_EQ(get("film/1/8000_9000.ts").body.size(), 3u * 188) << "the tables alone, where a track has ended";
}

TEST_F(Hls, CollectsOnlySoMuchForViewersWhoDoNotRead) {
  // Lossless noise hardly compresses, so one second of it already makes a big file to repeat.
  const std::string second = makeClip(folder / "second.mp4", 1, "-an -vf noise=alls=99:allf=t -qp 0 -preset ultrafast");
  // FFmpeg plays the input once more than the loop count, so rounding down still gives about 48 MB
  // or more. A clip of 10 MB gives 4 loops, thus five copies and 50 MB.
  const size_t loops = 48'000'000 / readFile(second).size();
  ffmpeg("-stream_loop " + std::to_string(loops) + " -i " + second + " -c copy", {film});
  start();
  std::vector<Util::UniqueFd> viewers;
  // Opens one more viewer that reads the header and then stops, and tells whether the answer gave
  // a length, which the host can do only for a segment it has collected whole. The socket stays in
  // the list, so the data stays unread.
  const auto nextGetsItWhole = [&] {
    const int viewer = viewers.emplace_back(connectTo(host->port)).get();
    sendAll(viewer, "GET /hls/film/0/0_99999.ts HTTP/1.0\r\n\r\n");
    return receiveUntil(viewer, "\r\n\r\n").find("Content-Length") != std::string::npos;
  };
  // Two segments of about 48 MB may be held at once, a third may not. The operator && fixes the
  // order of the two requests.
  EXPECT_TRUE(nextGetsItWhole() && nextGetsItWhole());
  EXPECT_FALSE(nextGetsItWhole());
  viewers.clear();
  // The host needs a moment to notice the closed sockets, hence the repeated attempts, each of
  // which opens another viewer.
  EXPECT_TRUE(waitUntil(nextGetsItWhole));
}

TEST_F(Hls, TakesItsOptionsFromItsProtocolEntry) {
  start(R"({"nonchunked": true, "chunkpath": "https://cdn.example/edge"})");
  // The configured prefix goes in front of the full path, and the link ends at .ts although the
  // playlist was asked for with a token. The link is thus the same for all viewers, which suits
  // the cacheable answer checked below.
  EXPECT_THAT(get("film/0_1/index.m3u8?tkn=t").body,
              HasSubstr("\nhttps://cdn.example/edge/hls/film/0_1/42_2042.ts\r\n"));
  const HttpAnswer segment = get("film/0_1/42_2042.ts");
  EXPECT_EQ(segment.header("Content-Length"), std::to_string(segment.body.size()));
  EXPECT_EQ(segment.header("Cache-Control"), "public, max-age=6, immutable");
}

TEST_F(Hls, AnswersPipelinedRequestsInOrderAcrossConnectors) {
  start();
  host->startStream("second", film);
  // The upper-case name must find the same stream. The answers to HEAD and the 204 have no body; a
  // stray byte after one of them would be read as the start of the next answer, and the statuses
  // after it would no longer match.
  const std::pair<std::string, std::string> exchanges[] = {{"GET /hls/FILM/0_1/42_2042.ts?tkn=a", "200"},
                                                           {"HEAD /hls/film/0_1/42_2042.ts?tkn=a", "200"},
                                                           {"GET /hls/film/9/index.m3u8?tkn=b", "404"},
                                                           {"OPTIONS /hls/second/0/42_2042.ts", "204"},
                                                           {"HEAD /.well-known/acme-challenge/x", "404"},
                                                           {"GET /json_film.js", "200"},
                                                           {"OPTIONS /json_second.js", "200"},
                                                           {"GET /.well-known/other", "404"},
                                                           {"GET /hls/second/index.m3u8", "200"},
                                                           {"GET /nothing", "415"}};
  Arguments arguments{std::to_string(host->port)};
  std::string statuses;
  for (const auto &[request, status] : exchanges) {
    arguments.push_back(request);
    statuses += status + "\n";
  }
  // All requests are sent before any answer is read. The answers share one buffered reader, since
  // a reader for each would swallow the start of the next answer; its close does nothing, so that
  // finishing one answer leaves the stream open for the others.
  EXPECT_EQ(outputOf(python(R"(
import http.client, socket, sys
link = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
link.sendall(''.join(request + ' HTTP/1.1\r\nHost: a\r\n\r\n' for request in sys.argv[2:]).encode())
link.shutdown(socket.SHUT_WR)
class Shared:
    stream = link.makefile('rb')
    def makefile(self, mode): return self
    def close(self): pass
    def __getattr__(self, name): return getattr(self.stream, name)
for request in sys.argv[2:]:
    answer = http.client.HTTPResponse(Shared(), method=request.split()[0])
    answer.begin()
    answer.read()
    print(answer.status)
)",
                            arguments)),
            statuses);
}

TEST_F(Hls, ForgetsWhatTheRequestBeforeOnTheConnectionAskedFor) {
  start();
  // Without a user agent, and with one whose token comes from the query, the connector stays the same all along.
  const Arguments clients[] = {{"", ""}, {"Lumora-Test/1.0", "tkn=t"}};
  // Each group of three asks plainly, then with options, then plainly again. The third body must
  // equal the first, and the second must differ, or the comparison would prove nothing.
  const std::string paths[] = {"film/0_1/index.m3u8", "film/0_1/index.m3u8?start=2.5&stop=5", "film/0_1/index.m3u8",
                               "film/index.m3u8",     "film/index.m3u8?audio=none&start=2",   "film/index.m3u8"};
  for (const Arguments &client : clients) {
    Arguments arguments{std::to_string(host->port), client[0], client[1]};
    arguments.insert(arguments.end(), std::begin(paths), std::end(paths));
    std::deque<std::string> bodies;
    // With auto_open off, a dropped connection raises an error where the client would otherwise
    // quietly open a new one. Line breaks within a body become bars, so each body is one line of
    // output.
    Util::splitString(outputOf(python(R"(
import http.client, sys
link = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]))
link.connect()
link.auto_open = 0
headers = {'User-Agent': sys.argv[2]} if sys.argv[2] else {}
for path in sys.argv[4:]:
    query = sys.argv[3] and ('&' if '?' in path else '?') + sys.argv[3]
    link.request('GET', '/hls/' + path + query, headers=headers)
    print(link.getresponse().read().decode().replace(chr(13) + chr(10), '|'))
)",
                                      arguments)),
                      '\n', bodies);
    // Six bodies and the empty piece after the last line break.
    ASSERT_EQ(bodies.size(), 7) << client[0];
    EXPECT_NE(bodies[1], bodies[0]) << client[0];
    EXPECT_EQ(bodies[2], bodies[0]) << client[0];
    EXPECT_NE(bodies[4], bodies[3]) << client[0];
    EXPECT_EQ(bodies[5], bodies[3]) << client[0];
  }
}

TEST_F(Hls, AValidTokenStandsForItsStream) {
  start();
  // This name has two dots, like a signed token, yet it must still be found as a plain stream
  // name.
  host->startStream("a.b.c", film);
  EXPECT_THAT(get("a.b.c/index.m3u8").body, HasSubstr("0_1/index.m3u8"));

  const auto keys = publishTable(
      IPC::PageName::webKeys,
      R"([{"kid": "k", "kty": "oct", "key": "{\"kty\":\"oct\",\"k\":\"c2VjcmV0\"}", "stream": "\"*\"", "perms": 4}])");
  // Signs the claims, puts the token where the path has the stream's name, and returns the
  // playlist. Along the way it checks that the log does not show the signature, the part from the
  // last dot on.
  const auto playlistFor = [&](const std::string &claims, const std::string &secret, const Arguments &options = {}) {
    const std::string token = outputOf(python(
        "import json, jwt, sys; print(jwt.encode(json.loads(sys.argv[1]), sys.argv[2]), end='')", {claims, secret}));
    std::string body;
    EXPECT_THAT(logOf([&] { body = get(token + "/0_1/index.m3u8", options).body; }),
                Not(HasSubstr(token.substr(token.rfind('.')))));
    return body;
  };
  EXPECT_THAT(playlistFor(R"({"sub": "film"})", "secret"), HasSubstr("42_2042.ts?tkn=ey"));
  EXPECT_THAT(playlistFor(R"({"sub": "film"})", "forged"), HasSubstr("#EXT-X-ERROR"));

  const std::string bound = R"({"sub": "film", "ipa": "198.51.100.7"})";
  // The token is bound to the first forwarded address, so that one must count as the viewer's,
  // ahead of X-Real-IP.
  const Arguments proxied{"-H", "X-Forwarded-For: 198.51.100.7, 10.0.0.1", "-H", "X-Real-IP: 10.0.0.2"};
  EXPECT_THAT(playlistFor(bound, "secret", proxied), HasSubstr("42_2042.ts"));
  Arguments untrusted = proxied;
  // The same headers sent from another local address must not count, so the bound token fails.
  untrusted.insert(untrusted.end(), {"--interface", "127.0.0.9"});
  EXPECT_THAT(playlistFor(bound, "secret", untrusted), HasSubstr("#EXT-X-ERROR"));
}

TEST_F(Hls, FindsTheSessionTokenInItsOrderOfPrecedence) {
  start();
  const std::string cookies = "Cookie: tkn=c; jwt=d";
  // The building of this table sends the requests. In turn: sid wins over sessId and the cookies,
  // jwt over tkn in the query and again among the cookies, and the Authorization header over tkn
  // in the query. With none given, the host makes up a number.
  const std::pair<HttpAnswer, const char *> cases[] = {
      {get("film/index.m3u8?sessId=a&sid=b", {"-H", cookies}), "=b\r"},
      {get("film/index.m3u8?tkn=a&jwt=b"), "=b\r"},
      {get("film/index.m3u8", {"-H", cookies}), "=d\r"},
      {get("film/index.m3u8?tkn=a", {"-H", "Authorization: Bearer e"}), "=e\r"},
      {get("film/index.m3u8"), "=[0-9]+\r"}};
  for (const auto &[answer, token] : cases) EXPECT_THAT(answer.body, ContainsRegex(std::string("m3u8.tkn") + token));
}

TEST_F(Hls, ListsSubtitlesAndOnlyTheFirstAudioTrack) {
  // The bold tag makes FFmpeg add a styl box behind the text of the subtitle sample, which must
  // not end up in the served text.
  writeFile(folder / "text.srt", "1\n00:00:01,000 --> 00:00:02,000\n<b>Hello</b>\n");
  // The maps give video 0, sound 1, the same sound again as 2, and subtitles 3; these are the
  // track numbers in the links below.
  ffmpeg("-i " + film + " -i " + (folder / "text.srt") +
             " -map 0 -map 0:a -map 1 -c copy -c:s mov_text -metadata:s:s language=fra",
         {folder / "rich.mp4"});
  host.emplace().startStream("rich", folder / "rich.mp4");
  EXPECT_THAT(
      get("rich/index.m3u8?tkn=t").body,
      AllOf(HasSubstr("SUBTITLES=\"sub1\""), HasSubstr("\n0_1/index.m3u8"), Not(HasSubstr("0_2")),
            HasSubstr("LANGUAGE=\"fra\",NAME=\"French\",AUTOSELECT=NO,DEFAULT=NO,FORCED=NO,URI=\"3/index.m3u8")));
  EXPECT_THAT(get("rich/3/index.m3u8").body, HasSubstr("\n../../../rich.webvtt?meta=3&from=42&to=2042\r\n"));
  EXPECT_THAT(get("rich/3/0_9000.ts").body, AllOf(HasSubstr("Hello"), Not(HasSubstr("styl"))));
}

} // namespace
