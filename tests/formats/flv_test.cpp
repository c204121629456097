/*
 * Takes FLV tags apart, moves them through the stream model of KXSC::Meta and KXSC::Packet, and
 * builds tags again. One test sends a whole clip through and has ffprobe compare the result with
 * the original; tables of payloads cover headers, imported track numbers and refusals. The
 * remaining tests drive the memory and file loaders over broken, growing and unseekable input.
 * Parse_Error and Error_Str are shared by all tags, so Parse_Error is cleared before the loader
 * tests that check it.
 */
#include "fixtures.h"
#include "formats/amf.h"
#include "formats/rtmpchunks.h"
#include "stream/kxsc_meta.h"

#include <cmath>
#include <unistd.h>

using namespace FLV;
using namespace Testing;

namespace {

Tag tagOf(uint8_t type, const std::string &payload, uint64_t time = 0) {
  RTMPStream::Chunk message;
  // The length is set apart from the payload and has to match it; a message that promises more
  // than it holds is refused by ChunkLoader.
  message.message_type_id = type;
  message.timestamp = time;
  message.message_length = payload.size();
  message.payload.assign(payload);
  return Tag(message);
}

std::string dataOf(const Tag &tag) { return {tag.getData(), tag.getDataLen()}; }

KXSC::Packet packetOf(const std::string &data, uint64_t time = 0, int64_t offset = 0, bool keyframe = false) {
  KXSC::Packet packet;
  packet.genericFill(time, offset, 1, data.data(), data.size(), 0, keyframe);
  return packet;
}

/// The codec and the numbers of the track that a tag starts.
std::string imported(const Tag &tag, AMF::Object store = {}) {
  // The model starts empty, so the imported track is always at index 0.
  KXSC::Meta meta;
  tag.toMeta(meta, store);
  std::string text = meta.getCodec(0);
  const std::initializer_list<uint64_t> sound = {meta.getRate(0), meta.getSize(0), meta.getChannels(0)};
  // The frame rate is kept in thousandths, so 12.5 frames a second read as 12500.
  const std::initializer_list<uint64_t> picture = {meta.getWidth(0), meta.getHeight(0), meta.getFpks(0)};
  for (const uint64_t number : tag.type() == AudioTag ? sound : picture) text += ' ' + std::to_string(number);
  return text;
}

} // namespace

TEST(Flv, AFileSurvivesTheStreamModel) {
  const TempDir folder;
  const std::string original = makeClip(folder / "in.flv", 1);
  KXSC::Meta meta;
  meta.setVod(true);
  AMF::Object store;
  std::string frames;
  Tag built;
  for (const Tag &tag : tagsOf(readFile(original))) {
    // Reset for each tag, so that no tag inherits the track of the one before it.
    size_t track = KXSC::kNoTrack;
    tag.toMeta(meta, store, track, {{"lang", "nld"}});
    // Sequence headers are rebuilt from the model further down, and script or empty tags carry no
    // frame, so just the media frames go through the packet loader.
    if (tag.type() == ScriptTag || tag.isInitData() || tag.getDataLen() == 0) continue;
    ASSERT_TRUE(built.KXSCLoader(packetOf(dataOf(tag), tag.tagTime(), tag.offset(), tag.keyframeFlag), meta, track));
    // The same tag is refilled on the next turn, so its bytes are copied out now.
    frames += built.view();
  }
  ASSERT_EQ(meta.trackCount(), 3u);
  const size_t video = meta.trackIDToIndex(1), audio = meta.trackIDToIndex(2);
  EXPECT_EQ(meta.getCodec(meta.trackIDToIndex(3)), "JSON");
  EXPECT_EQ(meta.getLang(audio), "nld");

  // These two values come back in the metadata below: 1500 ms as a duration of 1.5, and 128000
  // bytes a second as 128000 * 8 / 1024 = 1000 kbit.
  meta.setLastms(audio, 1500);
  meta.setBps(video, 128000);
  ASSERT_TRUE(built.KXSCMetaInit(meta, {video, audio}));
  EXPECT_EQ(AMF::parse(built.payload()).toJSON(), JSON::fromString(R"(["@setDataFrame", "onMetaData", {
      "hasVideo":true, "videocodecid":7, "width":320, "height":180, "videoframerate":25, "videodatarate":1000,
      "hasAudio":true, "audiodelay":0, "audiocodecid":"mp4a", "audiochannels":1, "audiosamplerate":48000,
      "audiosamplesize":16, "audiodatarate":0, "duration":1.5}])"));
  // A copy is needed, because the next call builds the video header in the same tag.
  const std::string script(built.view());
  ASSERT_TRUE(built.KXSCVideoInit("H264", meta.getInit(video)));
  std::string copy = flvFileHeader().append(built.view());
  ASSERT_TRUE(built.KXSCAudioInit("AAC", 48000, 16, 1, meta.getInit(audio)));
  // The append changes copy itself, so from here on it holds the file header and both sequence
  // headers. This first file has no script tag, so the streams must be recognisable from their own
  // tags.
  writeFile(folder / "out.flv", copy.append(built.view()) + frames);
  EXPECT_EQ(packetsOf(folder / "out.flv"), packetsOf(original));

  // The script goes between the file header and the sequence headers, ahead of all media.
  writeFile(folder / "out.flv", copy.insert(kFileHeaderSize, script) + frames);
  for (const char kind : {'v', 'a'}) EXPECT_EQ(frameDigests(folder / "out.flv", kind), frameDigests(original, kind));
}

TEST(Flv, TakesApartLegacyAndEnhancedHeaders) {
  // Plain tracks are 1 for video, 2 for audio and 3 for metadata; numbered ones become 100 + n for
  // audio and 400 + n for video. Offsets are signed 24-bit, so FFFFFE is -2. With ManyTracks only
  // the first track's data is given. A ModEx size byte holds the size less one, and FF moves to
  // two more bytes: FF 0100 is 257. The low half of the byte after that data names the next packet
  // type, so 17 leads to another ModEx and 20 to SequenceStart.
  const struct {
    uint8_t type;
    std::string payload, data;
    int offset;
    uint32_t track;
    bool needsInit, isInit;
    const char *text;
  } cases[] = {
      {8, "2F AB", "AB", 0, 2, false, false, "MP3 44kHz 16bit stereo audio"},
      {8, "AF 00 1210", "1210", 0, 2, true, true, "AAC 44kHz 16bit stereo audio initdata"},
      {8, "07 01020304", "01020304", 0, 2, false, false, "PCMPE 11kHz 16bit stereo audio"},
      {8, "00", "", 0, 2, false, false, "PCM 5.5kHz 8bit mono audio"},
      {8, "90 4F707573 AB", "AB", 0, 2, true, true, "opus audio initdata 4CC=Opus"},
      {8, "95 01 65632D33 02 AB", "AB", 0, 102, false, false, "EAC-3 audio multitrack OneTrack  TrackID=2 4CC=ec-3"},
      {8, "95 10 664C6143 02 000001 AB 03 000001 CD", "AB", 0, 102, true, true,
       "FLAC audio multitrack ManyTracks initdata TrackID=2 4CC=fLaC"},
      {8, "95 22 6D7034 61", "61", 0, 0, false, false, "Multitrack audio multitrack ManyTracksManyCodecs sequence end"},
      {9, "27 01 FFFFFE AB", "AB", -2, 1, true, false, "H264 video iframe NALU"},
      {9, "17 00 000000", "", 0, 1, true, true, "H264 video init keyframe header"},
      {9, "54 00", "00", 0, 1, false, true, "VP6 video init videoinfo"},
      {9, "91 68766331 000028 AB", "AB", 40, 1, true, false, "HEVC video keyframe CodedFrames 4CC=hvc1"},
      {9, "A1 76703039 AB", "AB", 0, 1, true, false, "VP9 video iframe CodedFrames 4CC=vp09"},
      {9, "94 68766331", "", 0, 1, false, false, "Metadata video keyframe Metadata"},
      {9, "97 00 00 17 FF0100" + std::string(2 * 257, '7') + "20 61763031", "", 0, 1, true, true,
       "AV1 video init keyframe [ModEx 1, 1b] [ModEx 2, 257b] SequenceStart 4CC=av01"},
      {9, "96 01 61766331 05 000028 AB", "AB", 40, 405, true, false,
       "H264 video keyframe Multitrack OneTrack CodedFrames TrackID=5 4CC=avc1"},
      {9, "96 11 61766331 05 000004 000028 AB 06 000004 000000 CD", "AB", 40, 405, true, false,
       "H264 video keyframe Multitrack ManyTracks CodedFrames TrackID=5 4CC=avc1"},
      {9, "96 21", "21", 0, 0, false, false, "Multitrack video keyframe Multitrack ManyTracksManyCodecs CodedFrames"},
      {9, "97 FF FFFF", "", 0, 1, true, true, "unknown video init keyframe [ModEx 0, 65536b] SequenceStart 4CC="},
      {18, "05", "", 0, 3, false, false, "(meta)data: Harlund Container returned \n  Null  \n"},
      {15, "", "", 0, UINT32_MAX, false, false, "unknown"}};
  for (const auto &expected : cases) {
    // Names the failing row, as the checks below do not print its payload.
    SCOPED_TRACE(expected.payload);
    const Tag tag = tagOf(expected.type, fromHex(expected.payload));
    EXPECT_EQ(dataOf(tag), fromHex(expected.data));
    EXPECT_EQ(std::tuple(tag.offset(), tag.getTrackID(), tag.needsInitData(), tag.isInitData()),
              std::tuple(expected.offset, expected.track, expected.needsInit, expected.isInit));
    EXPECT_EQ(tag.tagType(), std::to_string(tag.tagLength) + " bytes of " + expected.text);
  }
}

TEST(Flv, BuildsFramesOnlyForLegacyCodecs) {
  // The audio byte packs codec, rate, sample size and channels in 4, 2, 1 and 1 bits: 6B is codec
  // 6, rate 2 for 22050, 16 bit, stereo. The rate field ends at 44100, so 48000 is written with
  // the same value 3. The video frame is no keyframe, hence the 2 in 24.
  const std::tuple<KXSC::TrackMetadata, const char *> cases[] = {
      {{.type = "video", .codec = "VP6"}, "24 78"},
      {{.type = "audio", .codec = "MP3", .rate = 8000, .size = 16, .channels = 1}, "E2 78"},
      {{.type = "audio", .codec = "MP3", .rate = 48000, .size = 16, .channels = 2}, "2F 78"},
      {{.type = "audio", .codec = "Nellymoser", .rate = 16000, .size = 16, .channels = 1}, "46 78"},
      {{.type = "audio", .codec = "Nellymoser", .rate = 22050, .size = 16, .channels = 2}, "6B 78"},
      {{.type = "audio", .codec = "ALAW", .rate = 11025, .size = 8, .channels = 1}, "74 78"},
      {{.type = "audio", .codec = "PCMPE", .rate = 44100, .size = 16, .channels = 1}, "0E 78"},
      {{.type = "video", .codec = "HEVC"}, ""},
      {{.type = "audio", .codec = "opus"}, ""},
      {{.type = "meta", .codec = "JSON"}, ""}};
  Tag tag;
  for (const auto &[track, payload] : cases) {
    KXSC::Meta meta;
    // An empty payload column means refusal. The tag still held the frame of the previous row, so
    // a refused load has to empty it.
    EXPECT_EQ(tag.KXSCLoader(packetOf("x"), meta, meta.addOrResumeTrack(track)), *payload != '\0') << track.codec;
    EXPECT_EQ(tag.payload(), fromHex(payload)) << track.codec;
  }
}

TEST(Flv, BuildsSequenceHeadersAndRefusesWhatDoesNotFit) {
  Tag tag;
  // The build call is an argument and runs before this body, so the payload read here is the new
  // one.
  const auto built = [&](bool result) { return result ? std::string(tag.payload()) : "refused"; };
  // The last argument is the track number, and -1 leaves out the multitrack header. Octal 220 is
  // hex 90: an enhanced header that starts a sequence.
  EXPECT_EQ(built(tag.KXSCVideoInit("AV1", "init", -1)), "\220av01init");
  EXPECT_EQ(built(tag.KXSCVideoInit("H264", "", 3)), fromHex("96 00 61766331 03"));
  EXPECT_EQ(built(tag.KXSCAudioInit("opus", 0, 0, 0, "init", -1)), "\220Opusinit");
  EXPECT_EQ(built(tag.KXSCAudioInit("AAC", 0, 0, 0, "i", 0)), fromHex("95 00 6D703461 00 69"));
  EXPECT_EQ(built(tag.KXSCVideoInit("VP6", "", -1)), "refused");
  EXPECT_EQ(built(tag.KXSCAudioInit("MP3", 0, 0, 0, "", 0)), "refused");
  // The header in front takes 5 bytes, which brings the total to one more than the limit.
  EXPECT_EQ(built(tag.KXSCVideoInit("H264", std::string(kLargestPayload - 4, 'x'), -1)), "refused");
  // The three refusals above left the AAC header from before them in place. The closing 13 is hex
  // for 19, the 11 bytes of tag header plus 8 of payload.
  EXPECT_EQ(tag.view(), fromHex("08 000008 00000000 000000 95006D7034610069 00000013"));

  // The low 24 bits of the time come first and bits 24 to 31 follow, so 345678 stands before 12.
  // Higher bits, here FF, are dropped.
  EXPECT_EQ(tagOf(VideoTag, "x", 0xFF12345678).view(), fromHex("09 000001 34567812 000000 78 0000000C"));
  RTMPStream::Chunk hollow;
  hollow.message_length = 5;
  EXPECT_FALSE(tag.ChunkLoader(hollow));
}

TEST(Flv, ImportsOnlyNumbersThatMeanSomething) {
  const auto audio = [](const std::string &hex) { return tagOf(AudioTag, fromHex(hex)); };
  const auto store = [](const std::string &json) { return AMF::fromJSON(json, false); };
  EXPECT_EQ(imported(audio("2A")), "MP3 22050 16 1");
  EXPECT_EQ(imported(audio("72")), "ALAW 8000 16 1");
  EXPECT_EQ(imported(audio("B2")), "Speex 16000 16 1");
  // Metadata wins over the 44100 Hz stereo of the tag itself, but only with usable values: in the
  // next case -1 and 70000 are passed over and the tag's own numbers stay.
  EXPECT_EQ(imported(audio("2F"), store(R"({"audiosamplerate":48000,"stereo":false})")), "MP3 48000 16 1");
  EXPECT_EQ(imported(audio("2F"), store(R"({"audiosamplerate":-1,"audiosamplesize":70000})")), "MP3 44100 16 2");
  EXPECT_EQ(imported(audio("91 61632D33")), "AC3 0 0 0");
  EXPECT_EQ(imported(audio("90 4F707573 4F70757348656164 01 06")), "opus 48000 16 6");
  // After the block sizes, 20 bits give the rate, 3 the channels less one and 5 the sample size
  // less one: 17700 is 96000, and 37 splits into 1 and 23, so 2 channels of 24 bits.
  EXPECT_EQ(imported(audio("90 664C6143 664C6143 80000022 10001000000000000000 17700370")), "FLAC 96000 24 2");

  const Tag video = tagOf(VideoTag, "\x14");
  // A fractional height is cut, not rounded: 48.9 gives 48.
  EXPECT_EQ(imported(video, store(R"({"width":64,"height":48.9,"videoframerate":12.5})")), "VP6 64 48 12500");
  AMF::Object odd = store(R"({"width":1e30,"videoframerate":"30 fps"})");
  // JSON has no way to write NaN, so it is added by hand. Like 1e30, it leaves the size at 0,
  // while the text "30 fps" still yields its number.
  odd.addContent("height", std::nan(""));
  EXPECT_EQ(imported(video, odd), "VP6 0 0 30000");
}

TEST(Flv, ALoaderErrorStaysTheSame) {
  const std::pair<std::string, const char *> cases[] = {{"464C56 01 05 0000000A 00000000", "Invalid header received."},
                                                        {"28 000001 00000000 000000", "Invalid Tag received (H)."}};
  for (const auto &[start, error] : cases) {
    // Adds one payload byte and the trailing tag size, so bytes remain after the bad header for a
    // loader that would wrongly read on.
    const std::string bytes = fromHex(start + "AF 0000000C");
    Tag tag;
    unsigned pos = 0;
    // The flag is cleared each time but the tag and position are kept, so a repeated call must
    // report the same error again.
    for (int attempt = 0; attempt < 20; ++attempt) {
      Parse_Error = false;
      ASSERT_FALSE(tag.MemLoader(bytes.data(), bytes.size(), pos));
      ASSERT_TRUE(Parse_Error);
      ASSERT_EQ(Error_Str, error);
    }
    // The position rests just behind the refused header, with the 5 added bytes unread.
    EXPECT_EQ(pos, bytes.size() - 5);
  }
  const TempDir folder;
  // On Linux a directory opens for reading but every read fails, which has to be told apart from
  // the end of a file.
  EXPECT_FALSE(Tag().FileLoader(openFile(folder.path()).get()));
  EXPECT_EQ(Error_Str, "File reading error.");
}

TEST(Flv, TheFileLoaderResumesWhenMoreArrives) {
  const TempDir folder;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The writing end stays open, so an empty pipe means waiting and not the end of the data.
  const File pipeOut(fdopen(ends[0], "rb"), fclose), pipeIn(fdopen(ends[1], "wb"), fclose);
  const File fileIn = openFile(folder / "growing", "wb"), fileOut = openFile(folder / "growing");
  const std::string bytes = flvFileHeader().append(tagOf(VideoTag, "\x17 picture").view());
  Parse_Error = false;
  for (const auto &[in, out] : {std::pair(fileIn.get(), fileOut.get()), {pipeIn.get(), pipeOut.get()}}) {
    Tag tag;
    // The cuts fall one byte before the end of the 13-byte file header and, at 27 = 13 + 11 + 3,
    // three bytes into the payload.
    for (const std::string &piece : {bytes.substr(0, 12), bytes.substr(12, 15), bytes.substr(27)}) {
      // Without new bytes, repeated calls give false and must neither block on the pipe nor lose
      // the part already read.
      for (int call = 0; call < 3; ++call) ASSERT_FALSE(tag.FileLoader(out));
      // Written straight to the descriptor, since stdio would hold the bytes in its buffer.
      ASSERT_EQ(write(fileno(in), piece.data(), piece.size()), std::ssize(piece));
    }
    ASSERT_TRUE(tag.FileLoader(out));
    EXPECT_EQ(tag.payload(), "\x17 picture");
    EXPECT_TRUE(tag.keyframeFlag);
    // Whatever the loader does to avoid waiting, the descriptor must be in blocking mode when it
    // returns.
    EXPECT_TRUE(Socket::isFDBlocking(fileno(out)));
  }
  EXPECT_FALSE(Parse_Error);
}

TEST(Flv, SeeksToATagType) {
  const TempDir folder;
  std::string bytes;
  // Each tag is 11 + 5 + 4 = 20 bytes, so the video tag starts at 40 and the one of type 7 at 60.
  for (const uint8_t type : {8, 8, 9, 7}) bytes += tagOf(type, "12345").view();
  writeFile(folder / "tags", bytes);
  const File file = openFile(folder / "tags");
  EXPECT_TRUE(seekToTagType(file.get(), VideoTag));
  EXPECT_EQ(ftell(file.get()), 40);
  // The search goes on from 40, passes the video tag and stops at type 7, which is no known tag,
  // leaving the position there.
  EXPECT_FALSE(seekToTagType(file.get(), ScriptTag));
  EXPECT_EQ(ftell(file.get()), 60);

  // A pipe cannot seek, so the search gives false even for audio, the type of the very first tag.
  for (const uint8_t type : {AudioTag, VideoTag}) {
    const File unseekable(popen(("cat " + folder / "tags").c_str(), "r"), pclose);
    setbuf(unseekable.get(), nullptr);
    EXPECT_FALSE(seekToTagType(unseekable.get(), type));
  }
}
