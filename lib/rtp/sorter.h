// Puts the received packets of one track back in order, and counts what is lost.
//
// There is no timer: distances are counted in sequence numbers, and everything happens when a packet arrives. The
// first five are held until a sixth comes. Packets that waited behind a gap leave with the arrival after the one that
// fills it.
#pragma once

#include "rtp/packet.h"

#include <map>
#include <optional>
#include <set>

namespace RTP {

/// A number is noted as missing, and then given up, when a packet arrives that is more than this far ahead.
inline constexpr int32_t PACKET_REORDER_WAIT = 5;
inline constexpr int32_t PACKET_DROP_TIMEOUT = 30;

class Sorter {
public:
  using Callback = std::function<void(uint64_t trackId, const Packet &)>;

  /// What a receiver report says besides the sorter's own counts.
  struct ReportFields {
    uint32_t senderSsrc = 0;
    uint32_t sourceSsrc = 0;
    uint32_t jitter = 0;
    uint32_t lastSenderReport = 0;
    uint32_t delaySinceSenderReport = 0;
  };

  explicit Sorter(uint64_t trackId = 0, Callback output = nullptr) { setCallback(trackId, std::move(output)); }
  virtual ~Sorter() = default;

  void setCallback(uint64_t trackId, Callback output);
  void addPacket(const char *bytes, unsigned length) { addPacket(Packet(bytes, length)); }
  /// Only an early packet is copied. Late ones and duplicates are dropped silently.
  void addPacket(const Packet &packet);
  /// Gets the packets in order, and calls the callback with them.
  virtual void outPacket(uint64_t trackId, const Packet &packet);
  /// Sends an RTCP receiver report and starts the next interval.
  void sendReport(const ReportFields &fields, const SendCallback &send);

  /// The next number to pass on.
  uint16_t rtpSeq = 0;
  /// Numbers given up, in all and since the last report.
  uint32_t lostTotal = 0;
  uint32_t lostCurrent = 0;
  /// Numbers passed on or given up, likewise.
  uint32_t packTotal = 0;
  uint32_t packCurrent = 0;
  /// Numbers that were overdue at some time; its user clears it.
  std::set<uint16_t> missedSeqs;
  /// Set by the user: the middle 32 bits of the NTP time in the last sender report, and when that arrived.
  uint32_t lastNTP = 0;
  uint64_t lastBootMS = 0;

protected:
  /// Without a packet, the number counts as received and nothing is passed on for it.
  void arrive(uint16_t sequence, const Packet *packet);

private:
  void endPreBuffering();
  void giveUpFarBehind(uint16_t sequence);
  void noteMissingBehind(uint16_t sequence);
  /// False when the next number is not held.
  bool passHeld();
  void passAllHeld();
  void advance();

  /// Up to here the missing numbers have been noted.
  uint16_t rtpWSeq = 0;
  uint16_t sequenceWraps = 0;
  bool first = true;
  bool preBuffer = true;
  uint64_t packTrack = 0;
  std::map<uint16_t, std::optional<Packet>> packBuffer;
  Callback callback;
};

} // namespace RTP
