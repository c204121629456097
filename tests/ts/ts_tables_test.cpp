/*
 * Builds a transport stream in memory and has ffprobe read it back, as a judge independent of the
 * code that wrote it. A test adds its tracks first, because the tables are made from them, then
 * sends the tables and, where it needs them, PES packets. `probe` writes what has been sent so far
 * to a file and examines that.
 */
#include "stream/kxsc_meta.h"
#include "support/media.h"
#include "ts/ts_packet.h"

#include <gmock/gmock.h>

using namespace Testing;
using testing::HasSubstr;

namespace {

class TransportStream : public testing::Test {
protected:
  size_t addTrack(const char *type, const char *codec, const char *language = "") {
    const size_t track = meta.addTrack();
    meta.setType(track, type);
    meta.setCodec(track, codec);
    meta.setLang(track, language);
    meta.setChannels(track, 2);
    tracks.insert(track);
    return track;
  }

  void send(const TS::Packet &packet) { stream.append(packet.checkAndGetBuffer(), TS::kPacketSize); }

  void sendTables(const std::string &name = "film") {
    send(TS::PAT);
    send(TS::createPMT(tracks, meta));
    send(TS::createSDT(name));
  }

  void sendPes(size_t track, std::string_view pes) {
    for (bool first = true; !pes.empty(); first = false) {
      TS::Packet packet;
      packet.setPID(TS::getUniqTrackID(meta, track));
      // The count here runs on beyond 15, while the packet keeps its low four bits.
      packet.setContinuityCounter(++counters[track]);
      packet.setUnitStart(first);
      // What did not fit goes into the next packet. Stuffing then fills up the last one, which the
      // payload may leave partly empty.
      pes.remove_prefix(packet.fillFree(pes.data(), pes.size()));
      packet.addStuffing();
      send(packet);
    }
  }

  std::string written() const {
    writeFile(folder / "out.ts", stream);
    return folder / "out.ts";
  }

  std::string probe(const std::string &entries) const {
    return ffprobe("-v quiet -f mpegts -skip_estimate_duration_from_pts 1 -of compact=p=0 -show_entries " + entries,
                   {written()});
  }

  KXSC::Meta meta;
  std::set<size_t> tracks;
  std::map<size_t, size_t> counters;
  std::string stream;
  TempDir folder;
};

} // namespace

TEST_F(TransportStream, FfprobeRecognisesEveryCodec) {
  addTrack("audio", "AAC", "deu");
  for (const char *codec : {"H264", "HEVC", "MPEG2"}) addTrack("video", codec, "und");
  for (const char *codec : {"MP3", "AC3", "EAC3", "opus"}) addTrack("audio", codec);
  for (const char *codec : {"ID3", "SCTE35"}) addTrack("meta", codec);
  sendTables();

  const std::string streams = probe("stream=codec_name,id:stream_tags=language");
  // Packet ids are 255 plus the track number, so track 1 is 0x100. The line break after an id
  // shows that "und" gives no language tag, and "=ac3" cannot match "eac3".
  for (const char *expected :
       {"aac|id=0xff|tag:language=deu\n", "h264|id=0x100\n", "hevc|id=0x101\n", "mpeg2video|id=0x102", "mp3|id=0x103",
        "=ac3|id=0x104", "eac3|id=0x105", "opus|id=0x106", "timed_id3|id=0x107", "scte_35|id=0x108"}) {
    EXPECT_THAT(streams, HasSubstr(expected));
  }
  EXPECT_THAT(probe("program=pmt_pid,pcr_pid:program_tags=service_name"),
              HasSubstr("pmt_pid=4096|pcr_pid=256|tag:service_name=film"));
}

TEST_F(TransportStream, TablesStayWithinOnePacket) {
  for (int i = 0; i < 20; ++i) addTrack("audio", "AAC", "eng");
  sendTables(std::string(300, 'n'));
  // Of the 20 tracks 15 remain, and the name of 300 characters is cut as well. With no video
  // track, the clock is assigned to the first audio track, 255.
  EXPECT_THAT(probe("program=nb_streams,pcr_pid:program_tags=service_name"),
              HasSubstr("nb_streams=15|pcr_pid=255|tag:service_name=nnnn"));
}

TEST_F(TransportStream, FfmpegDecodesThePicturesAtTheirTimes) {
  // Without B-frames the pictures are stored in display order, so one constant offset between
  // decoding and showing suits them.
  const std::string source = makeClip(folder / "in.h264", 0.2, "-an -c:v libx264 -bf 0");
  const std::string pictures = readFile(source);
  const size_t track = addTrack("video", "H264");
  sendTables();
  size_t offset = 0;
  // A start at 2^32 makes the timestamps use their 33rd bit.
  uint64_t time = uint64_t{1} << 32;
  for (const std::string &size : split(ffprobe("-of default=nw=1:nk=1 -show_entries packet=size", {source}))) {
    std::string pes;
    TS::Packet::getPESVideoLeadIn(pes, std::stoul(size), time, 3600, true, 100000);
    sendPes(track, pes + pictures.substr(offset, std::stoul(size)));
    // The packet sizes cut the raw stream into pictures that follow each other without gaps.
    offset += std::stoul(size);
    time += 3600;
  }
  EXPECT_EQ(frameDigests(written(), 'v'), frameDigests(source, 'v'));
  // These are the second picture's times: 4294967296 + 3600 = 4294970896 to decode it, and 3600
  // more to show it.
  EXPECT_THAT(probe("packet=pts,dts"), HasSubstr("pts=4294974496|dts=4294970896"));
}
