/*
 * Runs the veskrun program on sources made for each test, then checks its exit status, output and
 * error log, or plays back what it serves. Sources are encoded, read into a string and, where an
 * encoder would not write the wanted damage, edited there by functions that take the file by value
 * and return the changed bytes. These find a box by searching for its four-letter type and count
 * positions from there. Refusals go through run, which gives the status of the ended program; a
 * server that must keep answering is held in a Veskrun object while the test fetches from it.
 */
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "support/curl.h"
#include "support/media.h"
#include "support/scripted_server.h"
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
  // Both tables are a 32-bit count followed by that many 32-bit entries, so entry n lies 4 * n
  // bytes past the count. Stopping after entry 1 leaves the count itself intact, and an empty
  // table is not touched.
  const auto fillTable = [&](char *count, size_t value) {
    for (size_t entry = Util::ByteReader(count, 4).u32(); entry; --entry)
      Util::storeBigEndian(count + 4 * entry, value, 4);
  };
  // Before its count, 'stsz' has 4 bytes of type, 4 of version and flags and 4 of common sample
  // size, hence 12; 'stco' has no common size, hence 8. In a file of 500,000 bytes each sample
  // becomes 50,000 bytes long, so eleven of them already claim more than the whole file.
  fillTable(&file[file.rfind("stsz") + 12], file.size() / 10);
  fillTable(&file[file.rfind("stco") + 8], 0);
  return file;
}

/// The lines that hold `text`.
std::vector<std::string> linesWith(const std::string &output, std::string_view text) {
  std::vector<std::string> lines = split(output);
  std::erase_if(lines, [&](const std::string &line) { return line.find(text) == std::string::npos; });
  return lines;
}

/// The file with `bytes` in place of those at `offset` in the payload of the first box of this type in its index; the
/// box's size is at -8, and its type at -4.
std::string rewritten(std::string file, const char *type, ptrdiff_t offset, std::string_view bytes) {
  // Searching from 'moov' on keeps a chance match in media that precedes the index from being
  // taken for the box. Without a 'moov' the search starts at npos, finds nothing and ends in the
  // exception.
  const size_t box = file.find(type, file.find("moov"));
  if (box == file.npos) throw std::runtime_error(std::string("no box ") + type);
  // As many bytes go out as come in, so box sizes and chunk offsets elsewhere stay true. An offset
  // of -8 gives box - 4, the size field, and -4 gives the type itself.
  return file.replace(box + 4 + offset, bytes.size(), bytes);
}

/// An AudioSpecificConfig of USAC, which no encoder at hand writes, in place of the last track's own.
std::string withUsacAudio(std::string file) {
  // The pattern is the descriptor's tag 5 and its length, written in four bytes as 5. Starting at
  // the last 'esds' picks the last track that has one, and a file without any throws.
  const size_t config = file.find("\x05\x80\x80\x80\x05", file.rfind("esds"));
  if (config == file.npos) throw std::runtime_error("no five-byte AudioSpecificConfig");
  // Object type 42, written as the escape 31 and then 42 - 32; 48 kHz, mono; then nothing.
  return file.replace(config + 5, 5, "\xF9\x46\x20\x00\x00", 5);
}

// Each source must end the program with status 1 and a message that names the file and the reason,
// without announcing a playlist address.
TEST(Veskrun, SaysWhyASourceCannotBePlayed) {
  const TempDir folder;
  const std::string plain = readFile(makeClip(folder / "plain.mp4", 2));
  const std::string indexFirst = readFile(makeClip(folder / "first.mp4", 2, "-movflags faststart"));
  const std::string fragmented = readFile(makeClip(folder / "parts.mp4", 2, "-movflags frag_keyframe+empty_moov"));
  // Neither track of this file can be used once its AAC configuration is replaced, so the message
  // must give a reason for both.
  const std::string mpeg4 = readFile(makeClip(folder / "old-sound.mp4", 1, "-c:v mpeg4 -c:a aac"));
  const std::string book = readFile(makeSilence(folder / "book.m4a", 250, 96000));
  // A box begins with its size, 4 bytes before its type, so start plus size is the first byte
  // after the index. Cutting beyond that point leaves the index whole and loses only media.
  const size_t bookIndexEnd = book.find("moov") - 4 + Util::ByteReader(&book[book.find("moov") - 4], 4).u32();
  const struct {
    // No value means that no file is written. That case has to come first, as the later ones write
    // to the same path and nothing removes the file between them.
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
      // An audiobook whose download broke off after its index, which claims more samples than any small file may.
      {book.substr(0, bookIndexEnd + 100'000), "the file is cut off: its index names media beyond its end"},
      {readFile(makeClip(folder / "old.mp4", 1, "-an -c:v mpeg4")), "no track that can be used"},
      {rewritten(plain, "mvhd", -8, "\x7f\xff\xff\xff"),
       "it has no track that can be used, as its 'mvhd' box runs past the end of its 'moov' box"},
      {rewritten(plain, "mvhd", -8, std::string_view("\0\0\0\4", 4)),
       "it has no track that can be used, as its 'mvhd' box is shorter than its own header"},
      {rewritten(book, "trak", -4, "free"), "it has no track that can be used, as its 'moov' box holds no 'trak' box"},
      {rewritten(book, "tkhd", -8, std::string_view("\0\0\0\0", 4)),
       "the track box is damaged: its 'tkhd' box is shorter than its own header"},
      {rewritten(book, "mdhd", -8, std::string_view("\0\0\0\x0a", 4)),
       "the track box is damaged: its 'mdhd' box is too short for its fields"},
      {withUsacAudio(mpeg4), "it has no track that can be used (track 1: the codec of its 'mp4v' samples is not "
                             "supported; track 2: its AAC audio has object type 42, which ADTS cannot carry)"},
  };
  const std::string source = folder / "bad.mp4";
  for (const auto &[contents, reason] : cases) {
    if (contents) writeFile(source, *contents);
    const Outcome outcome = run({buildPath("bin/veskrun"), source, std::to_string(freePort())});
    EXPECT_EQ(outcome.status, 1) << reason;
    EXPECT_THAT(outcome.output, AllOf(HasSubstr(source), HasSubstr(reason), Not(HasSubstr("m3u8"))));
  }
}

/// Frames of 960 samples, as the AudioSpecificConfig and the decoding times say, in place of the last track's 1024.
std::string withShortAacFrames(std::string file) {
  // The last length byte is left out of the pattern, so a configuration of any length below 128
  // matches. The configuration itself starts 5 bytes on, after the tag and the four length bytes.
  const size_t config = file.find("\x05\x80\x80\x80", file.rfind("esds"));
  if (config == file.npos) throw std::runtime_error("no AudioSpecificConfig");
  // The flag follows the object type, the frequency index and the channel layout: 5, 4 and 4 bits.
  file[config + 5 + 1] |= 0x04;
  // The count follows 4 bytes of type and 4 of version and flags. Each entry is a sample count and
  // a delta of 4 bytes each, so the delta of entry n is 8 * n past the table's count: entry 1 has
  // its sample count at 4 and its delta at 8.
  char *table = &file[file.rfind("stts") + 8];
  for (uint32_t entry = Util::ByteReader(table, 4).u32(); entry; --entry) {
    char *delta = table + 8 * entry;
    // Other deltas, such as that of a shorter last frame, are kept.
    if (Util::ByteReader(delta, 4).u32() == 1024) Util::storeBigEndian(delta, 960, 4);
  }
  return file;
}

/// The file of one video track, which opens with a key frame, with `count` zero bytes after that frame's last unit.
std::string withPaddedFirstFrame(std::string file, size_t count) {
  // Both helpers work on big-endian 32-bit fields and look into the string at each call, so they
  // hold good only until the bytes are inserted.
  const auto at = [&](size_t position) { return Util::ByteReader(&file[position], 4).u32(); };
  const auto grow = [&](size_t position, size_t by) { Util::storeBigEndian(&file[position], at(position) + by, 4); };
  // These point just past the types of 'stsz' and 'stco', at their version fields, and at the size
  // of 'mdat'. The first sample size is then at sizes + 12, the chunk count at offsets + 4 and the
  // first chunk offset at offsets + 8.
  const size_t sizes = file.rfind("stsz") + 4, offsets = file.rfind("stco") + 4, data = file.find("mdat") - 4;
  // Where the first frame ends now; it has to be computed before its size grows. A first chunk at
  // 48 with a frame of 1000 bytes gives 1048.
  const size_t end = at(offsets + 8) + at(sizes + 12);
  // Chunks that start at or after the insertion move back by the padding: with three zeros, one at
  // 5000 goes to 5003. The first chunk starts before it and keeps its offset.
  for (uint32_t chunk = at(offsets + 4); chunk; --chunk)
    if (at(offsets + 4 + 4 * chunk) >= end) grow(offsets + 4 + 4 * chunk, count);
  grow(sizes + 12, count);
  grow(data, count);
  // The insertion comes last, since it shifts whatever lies behind it, including an index that
  // follows the media, and the positions found above would no longer fit.
  return file.insert(end, count, '\0');
}

// One to three bytes left over at the end of a frame are too few to hold another four-byte length,
// so they must be passed over and the same pictures come out.
TEST(Veskrun, PlaysAKeyFramePaddedWithFewerZerosThanALengthPrefix) {
  const TempDir folder;
  const std::string film = readFile(makeClip(folder / "film.mp4", 2, std::string(kH264WithAac) + " -an"));
  const std::vector<std::string> frames = frameDigests(folder / "film.mp4", 'v');
  for (const size_t padding : {1, 2, 3}) {
    const std::string source = folder / ("padded by " + std::to_string(padding) + ".mp4");
    writeFile(source, withPaddedFirstFrame(film, padding));
    // Checks the edit itself first: if the padded file did not decode to the same frames, a
    // difference in the server's output would prove nothing.
    ASSERT_EQ(frameDigests(source, 'v'), frames) << padding;
    const Veskrun server(source);
    EXPECT_EQ(frameDigests(server.playlist(), 'v'), frames) << padding;
  }
}

// The sources here hold a single track, so the reason for refusing track 1 is also the reason for
// refusing the file, and both messages must give it.
TEST(Veskrun, SaysWhyItRefusesEachTrackOfAFileThatItCannotPlay) {
  const TempDir folder;
  const std::string video = readFile(makeClip(folder / "video.mp4", 1, std::string(kH264WithAac) + " -an"));
  const std::string audio = readFile(makeClip(folder / "audio.mp4", 1, std::string(kH264WithAac) + " -vn"));
  const std::string hevc =
      readFile(makeClip(folder / "hevc.mp4", 1, "-an -c:v libx265 -preset ultrafast -x265-params log-level=error"));
  // In the payload of 'avcC' the SPS length is at 6 and its bytes start at 8, so the PPS count
  // follows at 8 + spsSize: with an SPS of 25 bytes, at 33. Writing 0 there leaves the SPS
  // readable and takes away just the PPS.
  const size_t spsSize = Util::ByteReader(&video[video.find("avcC") + 10], 2).u16();
  // The byte that ends in the NAL length size less one, made to say 1 where the samples use 4.
  const char hevcLengthByte = static_cast<char>(hevc[hevc.find("hvcC", hevc.find("moov")) + 4 + 21] & ~3);
  const auto *key = "-encryption_scheme cenc-aes-ctr -encryption_key 00112233445566778899aabbccddeeff "
                    "-encryption_kid 0123456789abcdef0123456789abcdef";
  // In 'avcC', payload byte 5 has the SPS count in its low five bits, so E0 means none; FF F0 at 6
  // claims an SPS of 65,520 bytes; and FC at 4 gives a length size of 1. The handler type in
  // 'hdlr' is at payload byte 8, after the version and a reserved field.
  const struct {
    std::string contents;
    const char *reason;
  } cases[] = {
      {rewritten(video, "avcC", 5, "\xE0"), "its 'avcC' box holds no SPS"},
      {rewritten(video, "avcC", 8 + spsSize, std::string(1, '\0')), "its 'avcC' box holds no PPS"},
      {rewritten(video, "avcC", 6, "\xFF\xF0"), "its 'avcC' box has an SPS that runs past its end"},
      {rewritten(video, "hdlr", 8, "soun"), "its handler 'soun' does not fit its 'avc1' samples"},
      {rewritten(audio, "hdlr", 8, "vide"), "its handler 'vide' does not fit its 'mp4a' samples"},
      {withUsacAudio(audio), "its AAC audio has object type 42, which ADTS cannot carry"},
      {withShortAacFrames(audio), "its AAC audio has 960-sample frames, which ADTS cannot carry"},
      {rewritten(video, "avcC", 4, "\xFC"),
       "the NAL length size of 1 in its 'avcC' box does not fit its first key frame"},
      {rewritten(hevc, "hvcC", 21, std::string(1, hevcLengthByte)),
       "the NAL length size of 1 in its 'hvcC' box does not fit its first key frame"},
      // Four zero bytes make a unit of nothing: a decoder finds garbage there.
      {withPaddedFirstFrame(video, 4), "the NAL length size of 4 in its 'avcC' box does not fit its first key frame"},
      {readFile(makeClip(folder / "locked.mp4", 1, std::string(kH264WithAac) + " " + key)),
       "its 'avc1' samples are encrypted with the 'cenc' scheme"},
  };
  const std::string source = folder / "bad.mp4";
  for (const auto &[contents, reason] : cases) {
    writeFile(source, contents);
    const Outcome outcome = run({buildPath("bin/veskrun"), source, std::to_string(freePort())});
    EXPECT_EQ(outcome.status, 1) << reason;
    // ElementsAre with one matcher also demands that the refusal is printed once.
    EXPECT_THAT(
        linesWith(outcome.output, "Cannot play"),
        testing::ElementsAre(AllOf(HasSubstr(source + ": it has no track that can be used"), HasSubstr(reason))));
    EXPECT_THAT(outcome.errors, HasSubstr(std::string("Skipping track 1: ") + reason));
  }
}

TEST(Veskrun, ServesTheGoodTrackOfAFileAndLeavesOutTheOneItCannotCarry) {
  const TempDir folder;
  const std::string plain = makeClip(folder / "plain.mp4", 2);
  // Mapping the sound twice gives tracks 1 to 3, and withUsacAudio changes the last one, so track
  // 2 stays a good copy of the original sound.
  ffmpeg("", {"-i", plain, "-map", "0:v", "-map", "0:a", "-map", "0:a", "-c", "copy", folder / "three.mp4"});
  writeFile(folder / "film.mp4", withUsacAudio(readFile(folder / "three.mp4")));

  const Veskrun server(folder / "film.mp4");
  EXPECT_THAT(server.process.errors(), HasSubstr("Skipping track 3: its AAC audio has object type 42"));
  const std::string info = fetch(server.url("/json_film.js")).body;
  EXPECT_THAT(info, AllOf(HasSubstr("\"trackid\":2"), Not(HasSubstr("\"trackid\":3"))));
  // The edit list is ignored on the source's side, because the stream carries none and so also
  // delivers the encoder's lead-in frames.
  EXPECT_EQ(frameDigests(server.playlist(), 'a'), frameDigests(plain, 'a', "-ignore_editlist 1"));
}

// The whole line is compared here, including the order of the codecs, video before sound.
TEST(Veskrun, RefusesAFileWithNothingThatHlsCarries) {
  const TempDir folder;
  const struct {
    std::string_view encoding;
    const char *codecs;
  } cases[] = {
      {"-c:v libvpx-vp9 -deadline realtime -c:a libopus", "VP9, opus"},
      {"-an -c:v libaom-av1 -cpu-used 8", "AV1"},
      {"-vn -c:a libopus", "opus"},
  };
  for (const auto &[encoding, codecs] : cases) {
    const std::string source = makeClip(folder / "film.mp4", 1, encoding);
    const Outcome outcome = run({buildPath("bin/veskrun"), source, std::to_string(freePort())});
    EXPECT_EQ(outcome.status, 1) << codecs;
    EXPECT_THAT(
        linesWith(outcome.output, "Cannot play"),
        testing::ElementsAre("veskrun: Cannot play " + source + ": HLS carries none of its codecs (" + codecs + ")"));
    EXPECT_THAT(outcome.output, Not(HasSubstr("m3u8")));
  }
}

TEST(Veskrun, AnnouncesFirstThePlaylistThatPlaysHevcVideo) {
  const TempDir folder;
  const struct {
    const char *audio;
    const char *plainGives;
  } cases[] = {{"-c:a aac", "the sound alone"}, {"-an", "nothing"}};
  // With sound the plain playlist still has something to give; without it nothing remains, and the
  // notice must say which.
  for (const auto &[audio, plainGives] : cases) {
    const std::string film = makeClip(folder / "phone.mp4", 2,
                                      "-c:v libx265 -preset ultrafast -pix_fmt yuv420p "
                                      "-x265-params log-level=error -tag:v hvc1 " +
                                          std::string(audio));
    Veskrun server(film);
    // The notice is printed after the address, so the output is complete for the comparison below
    // only once this text has arrived.
    ASSERT_TRUE(server.process.waitForText("asked for")) << audio;
    EXPECT_THAT(linesWith(server.process.output(), "http://"),
                testing::ElementsAre("=== m3u8 地址: " + server.playlist() + "?video=0 ===",
                                     "veskrun: HEVC video is sent only when asked for; " + server.playlist() +
                                         " gives " + plainGives))
        << audio;
    EXPECT_EQ(frameDigests(server.playlist() + "?video=0", 'v'), frameDigests(film, 'v')) << audio;
    // A client that gives no user agent is no exception either.
    for (const Arguments &client : {Arguments{}, Arguments{"-H", "User-Agent:"}}) {
      // An empty argument list sends curl's usual user agent, and a header name with nothing after
      // the colon makes curl leave it out. A failure prints the list's size, 0 or 2, to tell the
      // two apart.
      const std::string plain = fetch(server.playlist(), client).body;
      EXPECT_THAT(plain, Not(HasSubstr("RESOLUTION"))) << audio << client.size();
      // The AAC codec must be listed exactly when the film has sound. The string_view makes this a
      // comparison of text; two plain char pointers would be compared by address.
      EXPECT_EQ(plain.find("mp4a.40.2") != plain.npos, std::string_view(audio) != "-an") << audio << client.size();
    }
  }
}

TEST(Veskrun, AnnouncesThePlainPlaylistForVideoThatPlayersAreOffered) {
  const TempDir folder;
  const std::string film = makeClip(folder / "film.mp4", 1);
  Veskrun server(film);
  // A single line with an address, and without ?video=0, is expected here.
  EXPECT_THAT(linesWith(server.process.output(), "http://"),
              testing::ElementsAre("=== m3u8 地址: " + server.playlist() + " ==="));
}

/// Answers like a web server that has `file`, but sends a KiB of it every `perKiB`.
ScriptedServer::Script slowlyServing(const std::string &file, std::chrono::milliseconds perKiB) {
  // Capturing by value copies the file into the script, which must outlive the call: the caller
  // below passes a temporary string.
  return [=](const std::string &request, size_t) -> ScriptedServer::Reply {
    const std::string size = std::to_string(file.size()), ranges = "Accept-Ranges: bytes\r\n";
    // The answer to HEAD has no body but still states the full size.
    if (request.starts_with("HEAD")) return {httpResponse("200 OK", "", ranges, file.size())};
    const std::string range = headerOf(request, "Range");
    // For "bytes=100-199" the number after '=' is read up to the dash, giving 100.
    const uint64_t first = range.empty() ? 0 : std::stoull(range.substr(range.find('=') + 1));
    // Without a range, dash is npos and dash + 1 wraps to 0, which is not below the empty string's
    // size, so last becomes the file's last byte. An open range such as "bytes=100-" ends at the
    // dash and gives the same.
    const size_t dash = range.find('-');
    const uint64_t last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : file.size() - 1;
    const std::string contentRange =
        "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + size + "\r\n";
    // Both ends of a range are inclusive, so 100 to 199 is 199 + 1 - 100 = 100 bytes.
    return {.bytes = httpResponse("206 Partial Content", file.substr(first, last + 1 - first), ranges + contentRange),
            .perKiB = perKiB};
  };
}

TEST(Veskrun, SaysWhyAStartTookTooLong) {
  const TempDir folder;
  // Its index is some 20 KiB, and comes at a KiB a second.
  const ScriptedServer slow(slowlyServing(readFile(makeClip(folder / "film.mp4", 30)), std::chrono::seconds(1)));
  const std::string source = slow.url("/film.mp4");
  const Outcome outcome = run({buildPath("bin/veskrun"), source, std::to_string(freePort())});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.output, HasSubstr("[test] 超时：流未 READY\nveskrun: Cannot play " + source +
                                        ": not ready within 15 s, as its bytes arrive too slowly\n"));
  EXPECT_EQ(linesWith(outcome.output, "Cannot play").size(), 1);
  EXPECT_THAT(outcome.errors, Not(HasSubstr("asked to stop")));
}

TEST(Veskrun, SaysThatALocalFileTookTooLongToIndex) {
  const TempDir folder;
  // Indexing three quarters of an hour of sound takes far longer than a millisecond.
  const std::string quiet = makeSilence(folder / "quiet.m4a", 45);
  // The upper limit is 2^31 - 1 milliseconds, so 1e10 is a number but out of range, and 0 is
  // excluded at the other end. Refused values are quoted back as they were given.
  const struct {
    const char *limit, *says;
  } cases[] = {
      {"0.001", ": not ready within 0.001 s, as indexing it took longer than that\n"},
      {"soon", "veskrun: VESK_START_SECONDS is 'soon', which is not a number of seconds above 0 and up to 2147483.647\n"
               "Usage: veskrun SOURCE"},
      {"0", "veskrun: VESK_START_SECONDS is '0', which is not"},
      {"1e10", "veskrun: VESK_START_SECONDS is '1e10', which is not"},
  };
  for (const auto &[limit, says] : cases) {
    const Outcome outcome = run({buildPath("bin/veskrun"), quiet, std::to_string(freePort())},
                                {.environment = {std::string("VESK_START_SECONDS=") + limit}});
    EXPECT_EQ(outcome.status, 1) << limit;
    EXPECT_THAT(outcome.output, AllOf(HasSubstr(says), Not(HasSubstr("m3u8")))) << limit;
  }
}

TEST(Veskrun, SpendsOnAFileOfTinySamplesNoMoreThanItIsWorth) {
  const TempDir folder;
  const std::string source = folder / "tiny.mp4";
  const auto play = [&] { return runMeasured({buildPath("bin/veskrun"), source, std::to_string(freePort())}); };
  writeFile(source, "");
  // An empty file is refused without any indexing, so its peak is what the program needs just to
  // run, and the limit below is measured from there.
  const size_t refusingKiB = play().peakMemoryKiB;

  // Two million key frames of one byte each would take over 200 MiB to index, and a 70 MiB header beside them.
  for (const bool fragmented : {false, true}) {
    makeFilmOfTinySamples(source, 2'000'000, fragmented);
    const MeasuredOutcome refused = play();
    EXPECT_EQ(refused.status, 1) << fragmented;
    EXPECT_THAT(refused.output, HasSubstr("Cannot play " + source + ": it has too many samples for its size"));
    // Sizes are in KiB. A file of 10 MiB would be allowed 4 * 10,240 + 8,192 = 49,152 KiB above
    // the baseline, or 48 MiB, well short of what a full index would take.
    EXPECT_LT(refused.peakMemoryKiB, refusingKiB + 4 * (readFile(source).size() >> 10) + 8 * 1024) << fragmented;
    // A refused source must leave no index file beside it.
    EXPECT_FALSE(fileExists(source + ".kxsh")) << fragmented;
  }
}

TEST(Veskrun, PlaysLongQuietSound) {
  // Three quarters of an hour in less than a megabyte: many samples for their size, but an index worth serving, though
  // not worth keeping beside the file, which is smaller than its metadata.
  const TempDir folder;
  const std::string quiet = makeSilence(folder / "quiet.m4a", 45);
  const Veskrun server(quiet);
  EXPECT_EQ(frameDigests(server.playlist(), 'a'), frameDigests(quiet, 'a', "-ignore_editlist 1"));
  EXPECT_FALSE(fileExists(quiet + ".kxsh"));
}

TEST(Veskrun, RefusesBadArgumentsAndATakenPort) {
  // The bad ports cover text and the first number above the range. The test never creates a.mp4,
  // so these answers must not depend on opening it.
  const std::pair<Arguments, const char *> cases[] = {
      {{}, "Usage: veskrun SOURCE"},
      {{"a.mp4", "http"}, "veskrun: the PORT 'http' is not a number from 1 to 65535\nUsage: veskrun SOURCE"},
      {{"a.mp4", "65536"}, "veskrun: the PORT '65536' is not a number from 1 to 65535\n"},
      {{"a.mp4", "80", "?"}, "veskrun: the NAME '?' holds no letter, digit or \"_.-\"\nUsage: veskrun SOURCE"},
      {{"a.mp4", "80", "."}, "veskrun: the NAME '.' is taken in an address for a step between folders\nUsage"},
      {{"a.mp4", "80", ".."}, "veskrun: the NAME '..' is taken in an address for a step between folders\nUsage"},
  };
  for (const auto &[arguments, says] : cases) {
    Arguments command = arguments;
    command.insert(command.begin(), buildPath("bin/veskrun"));
    const Outcome outcome = run(command);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.output, HasSubstr(says));
  }
  const TempDir folder;
  // This server stays alive to the end of the test and so holds the port while the second one
  // tries to listen on it.
  const Veskrun first(makeClip(folder / "film.mp4", 1));
  const Outcome second = run({buildPath("bin/veskrun"), folder / "film.mp4", std::to_string(first.port)});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.output, AllOf(HasSubstr("Cannot listen on port"), Not(HasSubstr("m3u8"))));
}

TEST(Veskrun, EndsCleanlyOnASignalWithViewersConnected) {
  const TempDir folder;
  makeClip(folder / "film.mp4", 5);
  // Each signal gets a server of its own, as the first signal ends the process.
  for (const int signal : {SIGINT, SIGTERM}) {
    Veskrun server(folder / "film.mp4", "My Film");
    // One viewer connects and sends nothing, the other is in the middle of a slowed-down answer;
    // neither may keep the server from ending.
    const Util::UniqueFd idle = connectTo(server.port), paced = connectTo(server.port);
    sendAll(paced.get(), "GET /hls/MY+Film/0_1/0_9000.ts?rate=0.01&tkn=hush HTTP/1.1\r\nHost: a\r\n\r\n");
    // Waiting for the headers ensures that the answer is under way when the signal comes.
    EXPECT_THAT(receiveUntil(paced.get(), "\r\n\r\n"), HasSubstr("200 OK"));
    // The name is "My Film", yet MY+Film and my+Film must both reach it, with '+' for the space.
    // The query's token has to be repeated in the segment addresses, so that a player sends it
    // again.
    EXPECT_THAT(fetch(server.url("/hls/my+Film/0_1/index.m3u8?tkn=hush")).body, HasSubstr(".ts?tkn=hush"));
    server.process.signal(signal);
    // Status 0 shows that the program handled the signal and returned from its main, as the
    // printed line confirms, instead of being killed by it.
    EXPECT_EQ(server.process.wait(), 0);
    EXPECT_THAT(server.process.output(), HasSubstr("vesk_output_http_main 返回 0"));
    // The token was sent in two requests, but must not turn up in the error log.
    EXPECT_THAT(server.process.errors(), Not(HasSubstr("hush")));
  }
}

} // namespace
