// The depacketiser: turns the ordered RTP packets of one track into packets of the stream container, and into init
// data.
//
// The first packet is placed at the present on the boot clock. An H.264, VP8 or VP9 frame leaves when the next one
// starts; H.265 leaves unit by unit. Whatever is malformed or too large is dropped with a log line.
#pragma once

#include "codec/h265.h"
#include "rtp/packet.h"
#include "rtp/vpx.h"
#include "stream/kxsc_packet.h"

#include <map>

namespace KXSC {
class Meta;
}

namespace RTP {

class toKXSC {
public:
  using PacketCallback = std::function<void(const KXSC::Packet &)>;
  using InitCallback = std::function<void(uint64_t trackId, const std::string &init)>;

  /// The most that is held of one frame or one fragmented unit.
  static constexpr size_t kLargestFrame = 16 << 20;

  virtual ~toKXSC() = default;
  /// These two get the results, and call the callbacks with them.
  virtual void outPacket(const KXSC::Packet &packet);
  virtual void outInit(uint64_t track, const std::string &initData);

  /// Packets are dropped while `ticksPerMs` is not positive.
  void setProperties(uint64_t track, const std::string &codecName, const std::string &trackType,
                     const std::string &initData, double ticksPerMs);
  /// Its packets get the track's id, not its index.
  void setProperties(const KXSC::Meta &meta, size_t track);
  void setInit(const std::string &initData);
  void setCallbacks(PacketCallback onPacket, InitCallback onInit);

  /// Any gap in the sequence numbers counts as a loss.
  void addRTP(const Packet &packet);
  /// Shifts the timeline so that `rtpTime` lies `syncTime` ms in the past, unless it is within 25 ms of that.
  void timeSync(uint32_t rtpTime, int64_t syncTime);

  // One payload of each format. `lost`: packets are missing before it. `padded`: it still ends in RTP padding.

  void handleH264(uint64_t ms, const char *payload, uint32_t size, bool lost, bool padded = false);
  void handleHEVC(uint64_t ms, const char *payload, uint32_t size, bool lost);
  void handleVP8(uint64_t ms, const char *payload, uint32_t size, bool lost, bool padded = false);
  void handleVP9(uint64_t ms, const char *payload, uint32_t size, bool lost);
  void handleMPEG2(uint64_t ms, const char *payload, uint32_t size);
  void handleAAC(uint64_t ms, const char *payload, uint32_t size);
  void handleMP2(uint64_t ms, const char *payload, uint32_t size);

  /// The format parameters of an AAC track. Its AU headers are read as 13 and 3 bits whatever these say.
  uint64_t constantSize = 0;
  uint64_t sizeLength = 0;
  uint64_t indexLength = 0;
  uint64_t indexDeltaLength = 0;
  uint64_t ctsDeltaLength = 0;
  uint64_t dtsDeltaLength = 0;
  uint64_t auxiliaryDataSizeLength = 0;
  bool randomAccessIndication = false;

private:
  /// Bytes that are being collected from several packets.
  struct Assembly {
    /// False, with a log line, when it would grow too large.
    bool append(std::string_view more);

    std::string bytes;
    uint64_t time = 0;
    bool isKey = false;
  };

  // to_kxsc.cpp
  void followTimestamp(uint32_t timestamp);
  uint64_t toMs(uint32_t timestamp) const;
  void dispatch(uint64_t ms, const char *payload, uint32_t size, bool lost);
  void emit(uint64_t ms, std::string_view bytes, bool isKey = false, uint64_t offset = 0);
  /// Derives a decode time from the frame rate, if that is known.
  void emitPicture(uint64_t ms, std::string_view bytes, bool isKey);
  /// False when the init data was the same already.
  bool announce(std::string initData);
  /// Warns when a payload has no more than its header.
  static bool hasData(size_t size, size_t headerSize);

  // to_kxsc_nal.cpp: units are passed without a length prefix.
  void loadAvcc();
  void handleH264Fragment(uint64_t ms, std::string_view payload);
  void abandonH264Unit();
  void handleH264Multi(uint64_t ms, std::string_view units);
  void handleH264Single(uint64_t ms, std::string_view unit);
  void storeSps(std::string_view unit);
  void storePps(std::string_view unit);
  void addParameterSetsFor(std::string_view idrSlice);
  void appendUnit(std::string_view unit);
  void handleHEVCFragment(uint64_t ms, std::string_view payload);
  void abandonHEVCUnit();
  void handleHEVCSingle(uint64_t ms, std::string_view unit);
  /// Adds to the unit that `header` starts, if any; true when the unit is whole.
  bool addFragment(uint64_t ms, uint8_t flags, std::string_view header, std::string_view data);

  // to_kxsc_frames.cpp
  void handleAACFragment(uint64_t ms, size_t unitSize, std::string_view data);
  void addVpxPiece(uint64_t ms, const FramePiece &piece, bool (*isKeyframe)(uint8_t));
  void flushVpxFrame();

  uint64_t trackId = KXSC::kNoTrack;
  double multiplier = 1;
  std::string codec;
  std::string type;
  std::string init;
  PacketCallback cbPack;
  InitCallback cbInit;

  uint16_t prevSeq = 0;
  bool prevMarker = false;
  uint32_t prevTime = 0;
  std::optional<uint32_t> firstTime;
  /// Where `firstTime` lies on the server's timeline.
  int64_t milliSync = 0;
  uint32_t wrapArounds = 0;
  /// Timestamps from before the last wrap may still come.
  bool recentWrap = false;

  /// 1 or less stands for a variable rate.
  double fps = 0;
  /// The number of the next picture in decode order.
  uint64_t packCount = 0;

  Assembly fragments; ///< of a NAL unit or an AAC unit
  Assembly avcFrame;
  Assembly vpxFrame;
  std::string spsData;
  std::map<uint64_t, std::string> ppsData;
  uint64_t curPicParameterSetId = 0;
  h265::initData hevcInfo;
  bool aacWarned = false;
};

} // namespace RTP
