// Packs an output's media into an MPEG transport stream: one PES packet for each media packet, on its track's PID.
#pragma once

#include "output/output_http.h"
#include "ts/ts_packet.h"

namespace Vesk {

class TSOutput : public HTTPOutput {
public:
  TSOutput(Socket::Connection &connection, Util::Config &config, JSON::Value &capa);

protected:
  /// Receives whole TS packets, many at a time.
  virtual void sendTS(const char *, size_t) {}

  void sendNext() override;
  void sendHeader() override;
  void flush() override;
  bool inlineRestartCapable() const override { return true; }

  /// Sends all that is pending, and leaves the stream where any other segment can follow it.
  void endSegment();

  /// By PID; each is raised before it is used.
  std::map<size_t, uint16_t> continuityCounters;
  uint16_t patCounter = 0, pmtCounter = 0, sdtCounter = 0;
  /// Set it to 0 to have the program tables sent ahead of the next packet.
  uint64_t tsPacketCount = 0;

private:
  enum class Packing { H264, Hevc, OtherVideo, Aac, Opus, OtherAudio, Scte35, Json, OtherMeta, RawTs, None };

  /// What packing needs to know of a track, looked up once.
  struct TrackFormat {
    Packing packing;
    size_t pid;
    uint64_t bytesPerSecond;
    uint32_t sampleRate;
    size_t nalPrefixSize = 4;
    /// For H.264 and HEVC in Annex B form.
    std::string init;
    /// Goes in front of every AAC frame, since a viewer may start at any.
    std::string programConfig = {};
    /// Samples in each AAC frame: the grid on which its frames are timed.
    uint32_t frameSamples = 1024;
  };

  static Packing packingOf(const std::string &type, const std::string &codec);
  TrackFormat &formatOf(size_t track);
  void recheckSelection();

  void packNalUnits(const TrackFormat &format, const KXSC::MediaPacketView &packet);
  void packAudio(const TrackFormat &format, const KXSC::MediaPacketView &packet);
  static uint64_t aacTicks(const TrackFormat &format, uint64_t time);
  void packMeta(const TrackFormat &format, const KXSC::MediaPacketView &packet);

  /// Opens the first TS packet of a PES; `fillPacket` goes on from there, and `closePacket` pads the last one.
  void beginPes(size_t pid);
  void beginVideoPes(const TrackFormat &format, const KXSC::MediaPacketView &packet, size_t length);
  void fillPacket(std::string_view bytes);
  void closePacket();
  void openPacket();
  void sendTables();
  /// Room for the next TS packet in the batch.
  char *nextSlot();
  void emit(const TS::Packet &packet) { std::memcpy(nextSlot(), packet.checkAndGetBuffer(), TS::kPacketSize); }

  std::map<size_t, TrackFormat> formats;
  TS::Packet tsPacket;
  bool packetOpen = false;
  size_t pesPid = 0;
  uint16_t *pesCounter = nullptr;

  std::unique_ptr<char[]> batch;
  size_t batchCapacity;
  size_t batchSize = 0;
  /// Kept for their capacity.
  std::string pesHeader;
  std::vector<std::string_view> nalUnits;
};

} // namespace Vesk
