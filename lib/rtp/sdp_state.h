// The tracks of an RTSP session: made from its description, matched with its SETUP messages, and fed with its packets.
#pragma once

#include "rtp/sdp_track.h"
#include "rtp/to_kxsc.h"

namespace HTTP {
class Parser;
}

namespace SDP {

/// Tracks are named by their index in `targetMeta`, and none by `KXSC::kNoTrack`.
class State {
public:
  /// Adds a track for each audio or video section, by its first format, and binds the ports that it names.
  void parseSDP(const std::string &description);
  /// Applies the Transport header of a SETUP request to the track that its URL names; "/trackN" also reaches a track
  /// that no description made. Replies with status 200 go to the session's tracks in order.
  size_t parseSetup(const HTTP::Parser &message, const std::string &host, const std::string &source);
  /// Does not reorder: pass the packets through the track's `reorderBuffer` for that.
  void handleIncomingRTP(uint64_t track, const RTP::Packet &packet);
  /// By the RTP channel only.
  size_t getTrackNoForChannel(uint8_t channel) const;
  /// Rebuild a track's init data from the parameter sets in its `Track`, if those are complete.
  void updateH264Init(uint64_t track);
  void updateH265Init(uint64_t track);
  void updateInit(uint64_t track, const std::string &init);
  /// Removes the session's tracks, here and in `targetMeta`.
  void reinitSDP();

  RTP::toKXSC::PacketCallback packetHandler;
  /// The caller's. It must be set before anything else is called.
  KXSC::Meta *targetMeta = nullptr;
  std::map<uint64_t, RTP::toKXSC> depacketizers;
  std::map<uint64_t, Track> tracks;

private:
  size_t nextReplyTrack();
  size_t requestedTrack(const HTTP::Parser &request);
  size_t trackControlledBy(const std::string &url, const std::string &password);
  void setPicture(uint64_t track, uint64_t width, uint64_t height, double fps);

  /// Tracks below this index have had their reply.
  uint64_t firstUnanswered = 0;
};

} // namespace SDP
