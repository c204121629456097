// Datagrams written by hand, and tracks as an input would provide them.
#pragma once

#include "net/udp.h"
#include "rtp/to_kxsc.h"
#include "stream/kxsc_meta.h"
#include "support/log.h"
#include "support/media.h"

#include <gmock/gmock.h>

namespace Testing {

using Strings = std::vector<std::string>;

/// High profile, level 1.2, 320x180 at 25 fps; and its PPS with id 0.
inline const std::string kSps = fromHex("6764000cacd941419f9f011000000300100000030320f1429960");
inline const std::string kPps = fromHex("68ef8fcb");

/// With payload type 96 and SSRC 0x11223344.
std::string datagram(uint16_t sequence, uint32_t timestamp, std::string_view payload, bool marker = false);
inline RTP::Packet viewOf(const std::string &bytes) { return {bytes.data(), bytes.size()}; }
inline std::string payloadOf(const std::string &bytes) { return bytes.substr(viewOf(bytes).getHsize()); }
inline RTP::SendCallback collectInto(Strings &packets) {
  return [&packets](const char *bytes, size_t size) { packets.emplace_back(bytes, size); };
}
/// Each unit behind its 4-byte length.
std::string withLengths(const Strings &units);
/// Each line followed by CR LF.
std::string sdpOf(const Strings &lines);
/// The datagrams that wait on the socket.
Strings drain(Socket::UDPConnection &socket);

struct Frame {
  Frame(uint64_t ms, std::string bytes) : time(ms), data(std::move(bytes)) {}
  explicit Frame(const KXSC::Packet &packet);

  uint64_t time;
  std::string data;
  int64_t offset = 0;
  bool key = false;
};

/// A new track with exactly these properties; gives its index.
size_t addTrack(KXSC::Meta &meta, const KXSC::TrackMetadata &description);

/// One encoded track of the test clip.
struct Source {
  Source(const std::string &codec, const std::string &encoderOptions);

  TempDir folder;
  std::string path = folder / "source.mkv";
  char kind; ///< 'v' or 'a'
  KXSC::Meta meta;
  size_t track;
  /// In decode order, with their presentation times.
  std::vector<Frame> frames;
};

} // namespace Testing
