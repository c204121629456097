/*
 * Cuts queued codec packets into Ogg pages and writes them to a connection. For Vorbis,
 * vorbisStuff stamps the packet queued last from a running sample count, so it has to run once per
 * packet. shouldSend then tells whether the queue makes up a page, and sendTo builds one page from
 * its front. What does not fit stays queued for the next call, and the header buffer is left
 * prepared for that page.
 */
#include "base/bitstream.h"
#include "base/log.h"
#include "formats/ogg.h"
#include "net/socket.h"

#include <utility>

namespace OGG {

uint64_t Page::calculateGranule(const oggSegment &packet) const {
  constexpr uint64_t kOpusSamplesPerMs = 48;
  switch (codecKind) {
  // The modulo binds first and keeps the shift within 64 bits: base 5, shift 6 and offset 3 give 5
  // * 64 + 3 = 323.
  case Theora: return packet.granuleBase << keyframeShift % 64 | packet.granuleOffset;
  case Vorbis: return packet.granuleBase;
  case Opus: return packet.timeMs * kOpusSamplesPerMs;
  default: return 0;
  }
}

uint32_t Page::vorbisSamplesOf(std::string_view packet) {
  if (packet.empty() || vorbisModeList.empty()) return 0;
  Utils::bitstreamLSBF bits;
  bits.append(packet.substr(0, 4));
  if (const uint64_t type = bits.get(1)) {
    VESK_LOG(Error, "Error, Vorbis packet type !=0 actual type: %" PRIu64, type);
    return 0;
  }
  const size_t mode = bits.peek(vorbis::ilog(vorbisModeList.size() - 1));
  if (mode >= vorbisModeList.size()) return 0;
  const int flag = vorbisModeList[mode].blockFlag;
  const auto blockSize = [this](int which) { return 1u << (blockSizeExp[which] & 0x0F); };
  const int previous = std::exchange(lastBlockFlag, flag);
  if (previous == -1) return blockSize(flag);
  // Neighbouring blocks overlap, so a packet yields a quarter of each: sizes 256 and 2048 give 64
  // + 512 = 576 samples, two of 256 give 128.
  return previous == flag ? blockSize(flag) / 2 : blockSize(0) / 4 + blockSize(1) / 4;
}

void Page::vorbisStuff() {
  if (pendingPackets.empty()) return;
  vorbisSamples += vorbisSamplesOf(pendingPackets.back().packet);
  pendingPackets.back().granuleBase = vorbisSamples;
}

bool Page::shouldSend() const {
  if (pendingPackets.empty()) return false;
  if (pendingPackets.back().endsPage) return true;
  if (codecKind == Vorbis && vorbisSamples - samplesAtLastSend >= samplesPerPage) return true;
  size_t values = 0;
  for (const oggSegment &queued : pendingPackets) values += lacingValuesFor(queued.packet.size());
  return values >= kLacingLimit;
}

void Page::sendTo(Socket::Connection &connection, int64_t granule) {
  if (pendingPackets.empty()) {
    VESK_LOG(High, "!segments.size()");
    return;
  }
  VESK_LOG(DontEven, "numSegments: %zu", pendingPackets.size());
  if (codecKind == Vorbis) samplesAtLastSend = vorbisSamples;

  std::string lacing, body;
  int64_t reached = kNoGranule;
  while (!pendingPackets.empty() && lacing.size() < kLacingLimit) {
    std::string &packet = pendingPackets.front().packet;
    const size_t fullValues = std::min(packet.size() / kLacingLimit, kLacingLimit - lacing.size());
    lacing.append(fullValues, '\xFF');
    if (lacing.size() == kLacingLimit) {
      body.append(packet, 0, fullValues * kLacingLimit);
      packet.erase(0, fullValues * kLacingLimit);
    } else {
      // A value below 255 ends a packet, even if it is 0: 600 bytes give 255, 255, 90, and 510
      // give 255, 255, 0.
      lacing += static_cast<char>(packet.size() % kLacingLimit);
      body += packet;
      reached = calculateGranule(pendingPackets.front());
      pendingPackets.pop_front();
    }
  }

  lastGranule = granule >= kNoGranule ? granule : reached;
  setGranulePosition(lastGranule);
  // The checksum is taken over the header with this field at 0, so it is patched into the finished
  // copy afterwards.
  setCRCChecksum(0);
  std::string head = std::string(headerBytes.data(), kHeaderSize - 1) + static_cast<char>(lacing.size()) + lacing;
  setCRCChecksum(crc32(crc32(0, head.data(), head.size()), body.data(), body.size()));
  set_32(&head[kChecksumPos], getCRCChecksum());
  connection.sendTogether({head, body});

  // A last value of 255 means the packet goes on in the next page.
  setHeaderType(lacing.back() == '\xFF' ? Continued : 0);
  setPageSequenceNumber(++pageCounter);
}

} // namespace OGG
