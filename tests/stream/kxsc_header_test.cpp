/*
 * Writes stream metadata to header files, loads it back and compares bytes and values. `load` and
 * `written` share one path and one `loaded` object, so a later load in a test also shows that the
 * state of the earlier one is gone. A literal header pins the stored layout, and other tests cover
 * sending, damaged input, uploads and the protection of the source file.
 */
#include "base/util.h"
#include "kxsc_fixtures.h"
#include "net/socket.h"
#include "support/files.h"
#include "support/nginx.h"

#include <fcntl.h>

namespace KXSC {
namespace {

using testing::HasSubstr;
using testing::UnorderedElementsAre;
using namespace Testing;

/// A member with a name of fewer than 256 bytes, and a value in hexadecimal.
std::string member(const std::string &name, std::string_view value) {
  // The name length takes two bytes, the high one zero, hence the limit of 255. The braces matter:
  // with parentheses this would be a string of zero copies of a character.
  return std::string{0, char(name.size())} + name + fromHex(value);
}

// The length 0x182 = 386 leaves out the eight bytes of magic and length. E0 opens an object and
// 0000EE closes one. An entry in `parts` has three bytes each for size, duration and offset:
// 000005 000018 FFFFFE is a frame of 5 bytes and 24 ms with offset -2.
const std::string kStoredHeader =
    "KXSC" + fromHex("00000182 E0") + member("vod", "01 0000000000000001") + member("version", "01 0000000000000004") +
    member("tracks", "E0") + member("audio_MP3_2ch_96000hz_eng_0", "E0") +
    member("fragments", "02 0000000D 00000000 01 00000001 00000009") +
    member("keys", "02 00000019 0000000000000030 000018 00000000 0002 0000000000000064") +
    member("keysizes", "02 00000004 0000007E") +
    member("parts", "02 00000012 000004 000018 000000 000005 000018 FFFFFE") +
    member("trackid", "01 0000000000000001") + member("firstms", "01 0000000000000064") +
    member("lastms", "01 000000000000007C") + member("bps", "01 0000000000000000") +
    member("maxbps", "01 0000000000000000") + member("init", "02 00000002 00FF") +
    member("codec", "02 00000003 4D5033") + member("lang", "02 00000003 656E67") +
    member("type", "02 00000005 617564696F") + member("rate", "01 0000000000017700") +
    member("size", "01 0000000000000010") + member("channels", "01 0000000000000002") + fromHex("0000EE 0000EE 0000EE");

class HeaderFile : public testing::Test {
protected:
  // With a stream name the metadata can also be opened by other objects under that name; the empty
  // default is for tests that only look at `loaded`.
  bool load(const std::string &bytes, const std::string &stream = "") {
    writeFile(path, bytes);
    return loaded.reInit(stream, path);
  }
  bool loadJSON(std::string_view json) { return load(JSON::fromString(json).toNetPacked()); }
  std::string written(const Meta &meta) {
    EXPECT_TRUE(meta.toFile(path));
    return readFile(path);
  }

  TempDir folder;
  const std::string path = folder / "film.mp4.kxsh";
  Meta loaded;
};

TEST_F(HeaderFile, HasTheStoredLayout) {
  Meta meta;
  meta.addOrResumeTrack({"audio", "MP3", "eng", fromHex("00FF"), 1, 96000, 16, 2});
  meta.update(100, 0, 0, 4, 48, false);
  meta.update(124, -2, 0, 5, 52, false);
  EXPECT_EQ(toHex(written(meta)), toHex(kStoredHeader));
  // The announced length covers the whole header, including the eight bytes in front of the packed
  // data.
  EXPECT_EQ(meta.getSendLen(false, {0}), kStoredHeader.size());

  ASSERT_TRUE(load(kStoredHeader));
  EXPECT_EQ(Parts(loaded.parts(0)).getOffset(1), -2);
  EXPECT_EQ(loaded.getNowms(0), 124u);
  EXPECT_EQ(written(loaded), kStoredHeader);
}

/// Where the frames begin that the input added to a track, which a header of a track without them leaves out.
TEST_F(HeaderFile, KeepsWhereATracksAddedFramesBegin) {
  Meta meta;
  meta.addOrResumeTrack({"audio", "MP3", "eng", fromHex("00FF"), 1, 96000, 16, 2});
  meta.update(100, 0, 0, 4, 48, false);
  meta.update(124, 0, 0, 4, 0, false);
  meta.setFillms(0, 124);
  const std::string header = written(meta);
  EXPECT_THAT(header, HasSubstr("fillms"));
  ASSERT_TRUE(load(header));
  EXPECT_EQ(loaded.getFillms(0), 124u);
  EXPECT_EQ(written(loaded), header);

  // `loaded` still holds 124 from the load above, so a zero shows that a header without the member
  // resets it.
  ASSERT_TRUE(load(kStoredHeader));
  EXPECT_EQ(loaded.getFillms(0), 0u);
}

TEST_F(HeaderFile, ALoadedStreamServesReadersAndCarriesOn) {
  Meta meta;
  addVideo(meta, 200'000);
  meta.setFpks(0, 120'000);
  meta.setLang(0, "und");
  meta.setUTCOffset(1'700'000'000'000);
  meta.inputLocalVars["size"] = 5;
  ASSERT_TRUE(load(written(meta), "loaded"));
  EXPECT_EQ(loaded.inputLocalVars["size"].asInt(), 5);
  // Both objects get the same further frames, starting 40 ms after the last stored one. Equal
  // headers afterwards mean that loading restored all the state that appending depends on.
  for (Meta *writer : {&meta, &loaded}) feedFrames(*writer, 0, 200'040, 210'000);
  EXPECT_EQ(written(loaded), written(meta));

  const Meta reader("loaded", false, false);
  // With a frame every 40 ms, time 101000 belongs to part 101000 / 40 = 2525. The language "und"
  // reads back as empty.
  EXPECT_EQ(std::tuple(reader.getPartIndex(101'000, 0), reader.getFpks(0), reader.getLang(0), reader.getUTCOffset()),
            std::tuple(2525, 120'000, "", 1'700'000'000'000));
}

TEST_F(HeaderFile, IsSentWithoutTimelinesAndByIndex) {
  Meta meta;
  meta.setLive(true);
  meta.setBootMsOffset(-5000);
  meta.setID(addVideo(meta, 100), 70);
  meta.setSourceTrack(addVideo(meta, 100), 0);
  Socket::Connection file(open(path.c_str(), O_WRONLY | O_CREAT, 0600));
  // Index 9 does not exist and is skipped, which leaves two tracks. Track 0 arrives with ID 1
  // instead of 70, its index plus one, and the source reference of track 1 still fits because it
  // is an index.
  meta.send(file, true, {0, 1, 9}, true);
  ASSERT_TRUE(loaded.reInit("", path));
  EXPECT_EQ(std::tuple(loaded.trackCount(), loaded.getID(0), loaded.getSourceTrack(0), loaded.getSourceTrack(1)),
            std::tuple(2, 1, kNoTrack, 0));
  // The timelines come without entries but with room for 1800 parts, so a receiver can fill them.
  EXPECT_EQ(std::pair(loaded.parts(0).getPresent(), loaded.parts(0).getRCount()), std::pair(0u, 1800u));
  EXPECT_TRUE(loaded.getLive());
  EXPECT_NEAR(loaded.getBootMsOffset(), -5000, 2000);
}

TEST_F(HeaderFile, DamageIsReportedAndLeavesNoStream) {
  // In order: nothing at all, less than the eight leading bytes, one byte missing at the end, a
  // matching length around data that stops midway, a wrong magic, a length of zero, and an unknown
  // value type after "lastms".
  std::vector<std::string> damaged = {kStoredHeader.substr(0, 0),
                                      kStoredHeader.substr(0, 7),
                                      kStoredHeader.substr(0, kStoredHeader.size() - 1),
                                      "KXSC" + fromHex("00000100") + kStoredHeader.substr(8, 256),
                                      "KXPD" + kStoredHeader.substr(4),
                                      "KXSC" + fromHex("00000000"),
                                      std::string(kStoredHeader).replace(kStoredHeader.find("lastms") + 6, 1, "?")};
  // The first track has a 25-byte key record, but only three of the four bytes of a key size and
  // no fragments. UYVY takes two bytes a pixel: 7680 x 4320 makes 66355200 bytes, more than a
  // three-byte part size can hold, and 2^32 x 2^31 pixels make 2^64 bytes, which wraps to 0 in 64
  // bits.
  for (const char *track : {R"({"fragments":"","keys":"1234567890123456789012345","keysizes":"123","parts":""})",
                            R"({"codec":"UYVY","width":7680,"height":4320})",
                            R"({"codec":"UYVY","width":4294967296,"height":2147483648})"}) {
    // A valid track "a" precedes the bad one, so the failure also has to undo what was already
    // loaded.
    damaged.push_back(JSON::fromString(std::string(R"({"tracks":{"a":{"bps":1},"b":)") + track + "}}").toNetPacked());
  }
  JSON::Value crowded;
  for (size_t track = 0; track < 257; ++track) crowded["tracks"][std::to_string(track)]["bps"] = 1;
  damaged.push_back(crowded.toNetPacked());
  for (const std::string &bytes : damaged) {
    EXPECT_THAT(logOf([&] { EXPECT_FALSE(load(bytes, "damaged")); }), HasSubstr("cut off or corrupt")) << toHex(bytes);
    // Both terms are unsigned, so a sum of zero means that there are no tracks and no shared page.
    EXPECT_EQ(loaded.trackCount() + pageSize("/VekMetadamaged"), 0u);
  }
  // A file that cannot be found is an ordinary failure and logs nothing, unlike a damaged one.
  EXPECT_EQ(logOf([&] { EXPECT_FALSE(loaded.reInit("damaged", folder / "missing")); }), "");
}

TEST_F(HeaderFile, WhatAHeaderLeavesEmptyCanStillGrow) {
  ASSERT_TRUE(loadJSON(R"({"version":3})"));
  EXPECT_EQ(loaded.version, 3);
  EXPECT_EQ(addVideo(loaded, 100), 0u);

  ASSERT_TRUE(loadJSON(R"({"tracks":{"a":{"codec":"NV12"},"b":{"fragments":"","keys":"","keysizes":"","parts":""}}})"));
  for (const size_t idx : {0, 1}) {
    // An index far outside the empty key timeline must give 0 rather than read beyond it.
    EXPECT_EQ(loaded.getTimeForKeyIndex(idx, 4'000'000'000), 0u);
    feedFrames(loaded, idx, 0, 100);
    EXPECT_EQ(loaded.getPartTime(2, idx), 80u);
  }
}

TEST_F(HeaderFile, AnUploadCountsOnlyWhenTheServerAcceptsIt) {
  Nginx::Options options;
  // Only /open/ accepts PUT. The folder does not exist yet, so nginx needs `create_full_put_path`
  // to store the file.
  options.server = "location /open/ { dav_methods PUT; create_full_put_path on; }";
  const Nginx server(folder.path(), options);
  ASSERT_TRUE(load(kStoredHeader));
  EXPECT_FALSE(loaded.toFile(server.url("/closed.kxsh")));
  ASSERT_TRUE(loaded.toFile(server.url("/open/film.kxsh")));
  EXPECT_EQ(readFile(folder / "open/film.kxsh"), kStoredHeader);
}

TEST_F(HeaderFile, NeverOverwritesTheSource) {
  writeFile(folder / "a.mp4", "media");
  Meta meta;
  meta.setSource(folder / "a.mp4");
  // In local paths "#" and "?" are ordinary characters of a file name, so these two are different
  // files from the source. "./a.mp4" is another spelling of the source and must be refused.
  EXPECT_TRUE(meta.toFile(folder / "a.mp4#t=5.kxsh"));
  EXPECT_TRUE(meta.toFile("file://" + folder / "a.mp4?x.kxsh"));
  EXPECT_FALSE(meta.toFile(folder / "./a.mp4"));
  EXPECT_FALSE(meta.toFile(folder / "a.mp4/below"));
  EXPECT_EQ(readFile(folder / "a.mp4"), "media");
  EXPECT_THAT(Util::listFolder(folder.path()), UnorderedElementsAre("a.mp4", "a.mp4#t=5.kxsh", "a.mp4?x.kxsh"));

  meta.setSource("http://127.0.0.1:1/a.mp4?v=1");
  // The suffix lands in the query, so the upload would still go to a.mp4 on the server.
  EXPECT_THAT(logOf([&] { meta.toFile(meta.getSource() + ".kxsh"); }), HasSubstr("that is the source itself"));
}

} // namespace
} // namespace KXSC
