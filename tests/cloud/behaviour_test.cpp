/*
 * Runs the same tests against each scheme that joins the suite, then defines the helpers that
 * behaviour.h declares. A test starts a fresh peer that holds known files, opens a Handle with the
 * peer's options and compares the answers with those files. The peer's flags and wrongCredentials
 * decide whether a test expects an answer or a refusal, or stops early. The helpers at the end
 * serve tests of broken transfers: LargeFile supplies a film that outlasts the sockets and can
 * check any early part of it.
 */
#include "cloud/behaviour.h"

#include "support/media.h"
#include "util/timeouts.h"

using namespace testing;

namespace Testing {

namespace {

// These names mix characters that mean something in a URL with letters outside ASCII. "%41" tells
// a path decoded once too often, since it would turn into "A".
const std::string kOddFolder = "odd 100% #1?+é", kOddName = "a b%41#?+&=;'日本.bin",
                  kOddPath = kOddFolder + "/" + kOddName;
const std::string kFilm = randomBytes(700'000);
const Files kFiles{{"films/film.bin", kFilm},
                   {"films/Empty", ""},
                   {"films/shorts/one", "1"},
                   {"top.txt", "top"},
                   {kOddPath, "odd contents"}};

TEST_P(Behaviour, ListsAndDescribes) {
  const auto peer = GetParam()(kFiles);
  const Handle handle(peer->scheme, peer->options);
  EXPECT_EQ(handle.stat("/films/film.bin/"), R"({"path":"films/film.bin","dir":false,"size":700000})");
  EXPECT_EQ(handle.stat("films/Empty"), R"({"path":"films/Empty","dir":false,"size":0})");
  EXPECT_EQ(handle.stat("films/shorts"), R"({"path":"films/shorts","dir":true,"size":0})");
  EXPECT_EQ(handle.stat("/"), R"({"path":"","dir":true,"size":0})");
  EXPECT_EQ(handle.stat(kOddPath), "{\"path\":\"" + kOddPath + R"(","dir":false,"size":12})");

  // The new root hides "films/" from the paths below. "top.txt" does exist one level up, so the
  // refusal of "../top.txt" comes from leaving the root and not from a missing file.
  const Handle inner(peer->scheme, with(peer->options, {{"root", peer->rootPrefix + "films/"}}));
  EXPECT_EQ(inner.read("shorts/one", 0, 1), "1");
  EXPECT_THAT(inner.read("../top.txt", 0, 3), failsWith("PermissionDenied"));
  if (!peer->lists) {
    EXPECT_THAT(handle.list("films"), failsWith("Unsupported"));
    return;
  }
  EXPECT_THAT(handle.items(""), ElementsAre("films/", kOddFolder + "/", "top.txt:3"));
  // The order counts: folders come first, then files by byte value, so "Empty" stands before
  // "film.bin".
  EXPECT_THAT(inner.items("/"), ElementsAre("shorts/", "Empty:0", "film.bin:700000"));
  EXPECT_THAT(handle.items(kOddFolder), ElementsAre(kOddName + ":12"));
  EXPECT_EQ(handle.list("films//shorts/"), R"([{"path":"/films/shorts/one","name":"one","dir":false,"size":1}])");
}

TEST_P(Behaviour, ReadsRanges) {
  const auto peer = GetParam()(kFiles);
  const Handle handle(peer->scheme, peer->options);
  // The film has 700'000 bytes. {699'990, 500} runs over the end and gives the last 10, {700'000,
  // 5} and {900'000, 5} begin at or past the end and give nothing, and so does the length 0.
  const std::pair<size_t, size_t> ranges[] = {{0, 10},      {300'001, 300'000}, {699'990, 10}, {699'990, 500},
                                              {0, 700'000}, {700'000, 5},       {900'000, 5},  {5, 0}};
  for (const auto &[offset, length] : ranges) {
    const std::string bytes = handle.read("films/film.bin", offset, length);
    // std::min is needed because substr throws when the offset lies past the end, as 900'000 does.
    EXPECT_TRUE(bytes == kFilm.substr(std::min(offset, kFilm.size()), length))
        << offset << "+" << length << ": " << bytes.substr(0, 300);
  }
  EXPECT_EQ(handle.read("films/Empty", 0, 10), "");
  EXPECT_EQ(handle.read(kOddPath, 4, 100), "contents");
  // A suffix range asks for the last 8 bytes of the 12, the same ones that offset 4 reaches above.
  EXPECT_EQ(fetch(handle.urlFor(kOddPath), "Range: bytes=-8\r\n").body, "contents");

  if (peer->presigns)
    EXPECT_EQ(outputOf({"curl", "-sSf", handle.presign(kOddPath)}), "odd contents");
  else
    EXPECT_THAT(handle.presign(kOddPath), failsWith("Unsupported"));
}

TEST_P(Behaviour, ReportsMissingPathsAndWrongCredentials) {
  const auto peer = GetParam()(kFiles);
  const Handle handle(peer->scheme, peer->options);
  // "films/film" is a prefix of a real file's path, so a service that matches by prefix must not
  // take it for that file. The second path lacks its folder too.
  for (const char *path : {"films/film", "nowhere/film.bin"}) {
    EXPECT_THAT(handle.stat(path), failsWith("NotFound"));
    EXPECT_THAT(handle.read(path, 1, 1), failsWith("NotFound"));
  }
  EXPECT_EQ(fetch(handle.urlFor("nowhere")).status, "404 Not Found");
  if (peer->lists) {
    // Where folders exist only through their files, a missing folder looks like an empty one,
    // hence "[]".
    EXPECT_THAT(handle.list("nowhere"), Conditional(peer->hasFolders, failsWith("NotFound"), Eq("[]")));
  }
  EXPECT_EQ(handle.read("top.txt", 0, 3), "top");

  if (peer->wrongCredentials.empty()) return;
  const Handle stranger(peer->scheme, with(peer->options, peer->wrongCredentials));
  EXPECT_THAT(stranger.read("top.txt", 0, 3), failsWith("PermissionDenied"));
  EXPECT_THAT(stranger.stat(peer->lists ? "/" : "top.txt"), failsWith("PermissionDenied"));
  EXPECT_EQ(fetch(stranger.urlFor("top.txt")).status, "403 Forbidden");
}

TEST_P(Behaviour, FfmpegSeeksAndDecodesThroughTheLoopbackUrl) {
  const TempDir folder;
  const std::string clip = makeClip(folder / "clip.mp4", 4, "-c:v mpeg4 -q:v 2 -g 10 -an");
  const auto peer = GetParam()({{"a clip.mp4", readFile(clip)}});
  const Handle handle(peer->scheme, peer->options);
  const auto frames = frameDigests(handle.urlFor("a clip.mp4"), 'v', "-ss 3");
  // The clip lasts 4 seconds and the seek skips 3, so 25 frames remain. The next line compares
  // them with the same seek in the local file.
  EXPECT_EQ(frames.size(), 25u);
  EXPECT_EQ(frames, frameDigests(clip, 'v', "-ss 3"));
  EXPECT_TRUE(workersEnd());
}

} // namespace

// Only the first MiB is written. truncate then extends the file to 1 GiB, and the added part reads
// as zeros.
LargeFile::LargeFile(const std::string &path) {
  writeFile(path, start);
  EXPECT_EQ(truncate(path.c_str(), kSize), 0);
}

// The offset must not exceed start.size(), or substr throws. For 10 bytes at offset 1'048'570, the
// first 6 must match the end of start and the other 4 must be zero.
bool LargeFile::holds(size_t offset, std::string_view bytes) const {
  const std::string_view random = std::string_view(start).substr(offset, bytes.size());
  return bytes.starts_with(random) && bytes.find_first_not_of('\0', random.size()) == bytes.npos;
}

// Requests pass unslowed. With `fast` at 1000, a first chunk of 65536 bytes is cut into 1000 that
// go at once and pieces of at most 1024 that each wait for the pause. When either direction ends,
// both sockets are shut down, so a break on one side reaches the other. `port` is declared before
// `relay` and so has its value when the command line is built.
TrickleRelay::TrickleRelay(uint16_t target, size_t fast, std::chrono::milliseconds perKiB)
    : relay(python(
          R"(
import socket, sys, threading, time
port, target, fast, pause = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]) / 1000

def close(*ends):
    for end in ends:
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

def pump(source, sink, slowly):
    passed = 0
    try:
        while data := source.recv(65536):
            while data:
                piece = len(data) if not slowly else fast - passed if passed < fast else 1024
                if slowly and passed >= fast:
                    time.sleep(pause)
                sink.sendall(data[:piece])
                passed += len(data[:piece])
                data = data[piece:]
    except OSError:
        pass
    close(source, sink)

def relay(client):
    service = socket.create_connection(('127.0.0.1', target))
    threading.Thread(target=pump, args=(client, service, False), daemon=True).start()
    pump(service, client, True)

listener = socket.create_server(('127.0.0.1', port))
while True:
    threading.Thread(target=relay, args=(listener.accept()[0],), daemon=True).start()
)",
          {std::to_string(port), std::to_string(target), std::to_string(fast), std::to_string(perKiB.count())})) {
  waitForPort(port, relay);
}

void expectCleanBreak(const FolderPeer &peer, const std::function<void()> &strike) {
  const LargeFile file(peer.folder / "film");
  using namespace std::chrono_literals;
  // A frozen service does not close its connection, so the stall limit has to end the transfer.
  Cloud::setTimeouts({.stall = 3s, .retryPause = 1ms});
  Handle handle(peer.scheme, peer.options);
  const Util::UniqueFd player = startRequest(handle.urlFor("film"));
  // Waiting for the film's first 16 bytes makes sure that the strike falls within the transfer.
  std::string bytes = receiveUntil(player.get(), file.start.substr(0, 16));
  strike();
  bytes += receiveUntil(player.get());

  const std::string_view body = std::string_view(bytes).substr(bytes.find("\r\n\r\n") + 4);
  // Fewer bytes than the whole file show that the transfer was really cut short.
  EXPECT_THAT(body.size(), AllOf(Gt(0u), Lt(file.kSize)));
  EXPECT_TRUE(file.holds(0, body));
  EXPECT_TRUE(workersEnd());
}

} // namespace Testing
