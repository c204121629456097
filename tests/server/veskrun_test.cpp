#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "support/curl.h"
#include "support/media.h"
#include "support/veskrun.h"

#include <csignal>
#include <gmock/gmock.h>

namespace {

using namespace Testing;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

/// Makes every sample of the last track a tenth as large as the file, and puts all its chunks at the start.
std::string withOverlappingSamples(std::string file) {
  const auto fillTable = [&](char *count, size_t value) {
    for (size_t entry = Util::ByteReader(count, 4).u32(); entry; --entry)
      Util::storeBigEndian(count + 4 * entry, value, 4);
  };
  fillTable(&file[file.rfind("stsz") + 12], file.size() / 10);
  fillTable(&file[file.rfind("stco") + 8], 0);
  return file;
}

TEST(Veskrun, SaysWhyASourceCannotBePlayed) {
  const TempDir folder;
  const std::string plain = readFile(makeClip(folder / "plain.mp4", 2));
  const std::string indexFirst = readFile(makeClip(folder / "first.mp4", 2, "-movflags faststart"));
  const std::string fragmented = readFile(makeClip(folder / "parts.mp4", 2, "-movflags frag_keyframe+empty_moov"));
  const struct {
    std::optional<std::string> contents;
    const char *reason;
  } cases[] = {
      {std::nullopt, "No such file"},
      {"", "empty"},
      {"#EXTM3U is no box", "not an MP4"},
      {plain.substr(0, plain.size() / 2), "cut off"},
      {indexFirst.substr(0, indexFirst.size() / 2), "cut off"},
      {fragmented.substr(0, fragmented.size() / 2), "cut off"},
      {plain.substr(0, plain.rfind("moov") - 4), "no \"moov\""},
      {withOverlappingSamples(plain), "far more media than it holds"},
      {readFile(makeClip(folder / "old.mp4", 1, "-an -c:v mpeg4")), "no track that can be used"},
  };
  const std::string source = folder / "bad.mp4";
  for (const auto &[contents, reason] : cases) {
    if (contents) writeFile(source, *contents);
    const Outcome outcome = run({buildPath("bin/veskrun"), source, std::to_string(freePort())});
    EXPECT_EQ(outcome.status, 1) << reason;
    EXPECT_THAT(outcome.output, AllOf(HasSubstr(source), HasSubstr(reason), Not(HasSubstr("m3u8"))));
  }
}

TEST(Veskrun, RefusesBadArgumentsAndATakenPort) {
  for (const Arguments &arguments : {Arguments{}, {"a.mp4", "http"}, {"a.mp4", "65536"}, {"a.mp4", "80", "?"}}) {
    Arguments command = arguments;
    command.insert(command.begin(), buildPath("bin/veskrun"));
    const Outcome outcome = run(command);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.output, HasSubstr("Usage: veskrun SOURCE"));
  }
  const TempDir folder;
  const Veskrun first(makeClip(folder / "film.mp4", 1));
  const Outcome second = run({buildPath("bin/veskrun"), folder / "film.mp4", std::to_string(first.port)});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.output, AllOf(HasSubstr("Cannot listen on port"), Not(HasSubstr("m3u8"))));
}

TEST(Veskrun, EndsCleanlyOnASignalWithViewersConnected) {
  const TempDir folder;
  makeClip(folder / "film.mp4", 5);
  for (const int signal : {SIGINT, SIGTERM}) {
    Veskrun server(folder / "film.mp4", "My Film");
    const Util::UniqueFd idle = connectTo(server.port), paced = connectTo(server.port);
    sendAll(paced.get(), "GET /hls/MY+Film/0_1/0_9000.ts?rate=0.01&tkn=hush HTTP/1.1\r\n\r\n");
    EXPECT_THAT(receiveUntil(paced.get(), "\r\n\r\n"), HasSubstr("200 OK"));
    EXPECT_THAT(fetch(server.url("/hls/my+Film/0_1/index.m3u8?tkn=hush")).body, HasSubstr(".ts?tkn=hush"));
    server.process.signal(signal);
    EXPECT_EQ(server.process.wait(), 0);
    EXPECT_THAT(server.process.output(), HasSubstr("vesk_output_http_main 返回 0"));
    EXPECT_THAT(server.process.errors(), Not(HasSubstr("hush")));
  }
}

} // namespace
