/*
 * Runs MP4 inputs as threads beside a host and checks what viewers get from them, mostly by
 * comparing the digests of the served video frames with those of the source. The tests follow an
 * input through its life: starting, being started by a viewer, using its header cache, losing its
 * source and ending. An input that has ended must leave none of its shared pages behind, as its
 * name has to be free for the next one.
 */
#include "base/log.h"
#include "support/curl.h"
#include "support/host.h"
#include "support/log.h"
#include "support/media.h"
#include "support/nginx.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <thread>

namespace {

using namespace Testing;
using testing::HasSubstr;

class Input : public testing::Test {
protected:
  // True if even one of the stream's pages is still registered, so a false result means that all
  // five kinds looked up here are gone.
  static bool hasPages(const std::string &stream) {
    using namespace IPC::PageName;
    for (const std::string &name : {state(stream), meta(stream), users(stream), inputPid(stream), data(stream, 0, 0)})
      if (IPC::sharedPage::isRegistered(name)) return true;
    return false;
  }

  const TempDir folder;
  const std::string film = makeClip(folder / "film.mp4", 3);
  Host host;
};

TEST_F(Input, TwoStreamsRunAtOnceAndOneStartsAgain) {
  const std::string other = makeClip(folder / "other.mp4", 2, "-vf negate");
  const int first = host.startStream("one", film);
  host.startStream("two", "mp4:" + other);
  // A second input for a name in use must give up with 1 and leave the first alone. It is joined
  // at once, so the digests are taken after its attempt.
  std::thread([&] { EXPECT_EQ(Util::runConnectorMain(vesk_input_main, {"VeskInMP4", "-s", "one", other}), 1); }).join();
  EXPECT_EQ(frameDigests(host.playlist("one"), 'v'), frameDigests(film, 'v'));

  // The rest starts the same name again, which makes sense only once the first input has ended.
  ASSERT_TRUE(Host::stop(first));
  EXPECT_FALSE(hasPages("one"));
  EXPECT_EQ(frameDigests(host.playlist("two"), 'v'), frameDigests(other, 'v'));
  host.startStream("one", other);
  EXPECT_EQ(frameDigests(host.playlist("one"), 'v'), frameDigests(other, 'v'));
}

TEST_F(Input, EndsOnlyOnceNobodyWatches) {
  const int input = host.startStream("film", film, {"--inputtimeout", "2"});
  Util::UniqueFd viewer = connectTo(host.port);
  sendAll(viewer.get(), "GET /hls/film/0_1/0_2000.ts HTTP/1.1\r\nHost: a\r\n\r\n");
  // Waits for the chunk of length zero that ends the answer. From here on nothing is being sent,
  // and only the open connection can keep the input alive.
  ASSERT_THAT(receiveUntil(viewer.get(), "\r\n0\r\n\r\n"), HasSubstr("200 OK"));
  // 3500 ms is well past the timeout of 2 s, so an input that ignored the idle viewer would have
  // ended by now.
  EXPECT_FALSE(Util::waitForThread(input, 3500));
  viewer.reset();
  EXPECT_TRUE(Util::waitForThread(input, Host::kPatienceMs));
  EXPECT_FALSE(hasPages("film"));
}

TEST_F(Input, IsStartedByAViewerWhenTheHostHasConfiguredIt) {
  testing::internal::CaptureStdout();
  // Run with --json, the input prints its description and returns -1. The thread is joined before
  // the captured output is read.
  std::thread([] { EXPECT_EQ(Util::runConnectorMain(vesk_input_main, {"VeskInMP4", "--json"}), -1); }).join();
  const std::string printed = testing::internal::GetCapturedStdout();
  host.capabilities["inputs"].append(JSON::fromString(printed));
  Util::publishPacked(IPC::PageName::capabilities, host.capabilities);
  JSON::Value settings;
  settings["source"] = film;
  Util::publishPacked(IPC::PageName::streamConfig("lazy"), settings);
  // The host now has the description, the stream's source and the function to run. All three have
  // to be in place before the playlist is asked for, as no test code starts this stream.
  Util::registerConnectorThreadEntry("MP4", vesk_input_main);
  EXPECT_EQ(frameDigests(host.playlist("lazy"), 'v'), frameDigests(film, 'v'));
}

TEST_F(Input, TrustsItsCacheOnlyWhenItIsWholeAndCurrent) {
  const std::string cache = film + ".kxsh";
  // Plays the film once from start to stop and tells from the log whether the cache was used. The
  // frames have to be right either way.
  const auto usesCache = [&] {
    const std::string log = logOf([&] {
      const int input = host.startStream("film", film);
      EXPECT_EQ(frameDigests(host.playlist("film"), 'v'), frameDigests(film, 'v'));
      EXPECT_TRUE(Host::stop(input));
    });
    return log.find("Using the header cache") != std::string::npos;
  };
  EXPECT_FALSE(usesCache());
  EXPECT_TRUE(usesCache());

  std::string whole = readFile(cache), flipped = whole;
  // Flips one bit a few bytes behind the name keysizes. The length stays the same, so size alone
  // cannot give the damage away.
  flipped[flipped.find("keysizes") + 16] ^= 0x40;
  const std::string padded = whole + std::string(readFile(film).size(), '\0');
  for (const std::string &damaged : {whole.substr(0, whole.size() / 2), flipped, padded}) {
    writeFile(cache, damaged);
    EXPECT_FALSE(usesCache());
    // A rejected cache is written anew, and the same film gives the same bytes as before.
    EXPECT_EQ(readFile(cache), whole);
  }
  // The cache now describes the film of 3 s that was here before.
  makeClip(film, 2);
  EXPECT_FALSE(usesCache());

  std::filesystem::remove(cache);
  // A directory in the cache's place can be neither read nor written as a file, and the film must
  // play all the same.
  std::filesystem::create_directory(cache);
  EXPECT_FALSE(usesCache());
}

TEST_F(Input, ReadsAMovieBoxThatRunsToTheEndOfTheFile) {
  std::string bytes = readFile(film);
  // A box's size is in the four bytes before its type, and a size of 0 means that it runs to the
  // end of the file. That holds here only because the movie box comes last.
  bytes.replace(bytes.rfind("moov") - 4, 4, 4, '\0');
  writeFile(folder / "open.mp4", bytes);
  host.startStream("open", folder / "open.mp4");
  EXPECT_EQ(frameDigests(host.playlist("open"), 'v'), frameDigests(film, 'v'));
}

TEST_F(Input, ReadsMediaBeyondFourGibibytes) {
  // The media of a fragmented file is found from its fragment, so a sparse gap can go in front of those.
  const std::string parts = readFile(makeClip(film, 3, "-g 25 -movflags frag_keyframe+empty_moov+default_base_moof"));
  const std::string large = folder / "large.mp4";
  const size_t firstFragment = parts.find("moof") - 4;
  // The header of a free box. A size of 1 says that the real one follows in 64 bits: 0x140000000
  // bytes, 5 GiB, which includes these 16. The resize below makes the file end exactly where the
  // box does.
  writeFile(large, parts.substr(0, firstFragment) + fromHex("00000001 66726565 0000000140000000"));
  std::filesystem::resize_file(large, firstFragment + 0x140000000);
  outputOf({"sh", "-c", "cat >> " + large}, {.input = parts.substr(firstFragment)});
  host.startStream("large", large);
  const Nginx origin(folder.path());
  host.startStream("remote", origin.url("/large.mp4"));
  for (const char *stream : {"large", "remote"})
    EXPECT_EQ(frameDigests(host.playlist(stream), 'v'), frameDigests(film, 'v'));
  // The last field of a logged request is the number of bytes sent, and the limit lies far below
  // the 5 GiB of the gap.
  for (const std::string &request : origin.requests())
    EXPECT_LT(std::stoul(split(request, ' ').back()), 100'000'000u) << "the gap was downloaded";
}

TEST_F(Input, ASourceThatFailsBreaksOffTheSegmentAndNothingElse) {
  // Noise makes the file big, so its last segment lies far beyond the 1000 bytes that are left of
  // it later.
  const std::string large = makeClip(folder / "large.mp4", 4, "-vf noise=alls=99:allf=t -preset ultrafast -g 25");
  Nginx origin(folder.path());
  for (const char *copy : {"cut.mp4", "gone.mp4"}) std::filesystem::copy_file(large, folder / copy);
  host.startStream("good", film);
  host.startStream("cut", folder / "cut.mp4");
  host.startStream("gone", folder / "gone.mp4");
  host.startStream("remote", origin.url("/large.mp4"));
  // The sources are damaged only after all inputs have started, so each has its index and fails
  // when it reads media.
  std::filesystem::resize_file(folder / "cut.mp4", 1000);
  std::filesystem::remove(folder / "gone.mp4");
  std::filesystem::resize_file(large, 1000);

  for (const std::string stream : {"cut", "gone", "remote"}) {
    // The transfer itself must fail, so that a player does not take the part it got for the whole
    // segment.
    const std::string log = logOf([&] { EXPECT_NE(fetch(segmentUrls(host.playlist(stream)).back()).transfer, 0); });
    EXPECT_THAT(log, HasSubstr("Cannot read track")) << stream;
  }
  EXPECT_EQ(frameDigests(host.playlist("good"), 'v'), frameDigests(film, 'v'));
}

} // namespace
