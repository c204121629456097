/*
 * Derives duration and a readable description from the first bytes of an Opus packet, without
 * decoding audio. The first byte gives the configuration in its top five bits, the stereo flag,
 * and in its low two bits the frame layout, which decides whether further count or length bytes
 * follow.
 */
#include "codec/opus.h"

#include "base/bitfields.h"
#include "base/strings.h"
#include "codec/name_table.h"

namespace Opus {
namespace {

// The order matches the two-bit code, since `layoutOf` casts it directly.
enum Layout { OneFrame, TwoEqualFrames, TwoFrames, CountedFrames };

constexpr uint8_t kStereo = 0x04;
constexpr uint8_t kCountMask = 0x3F;
constexpr int kFirstTwoByteLength = 252;

constexpr Codec::Name kModes[] = {{0, 3, "SILK, NB"},      {4, 7, "SILK, MB"},     {8, 11, "SILK, WB"},
                                  {12, 13, "Hybrid, SWB"}, {14, 15, "Hybrid, FB"}, {16, 19, "CELT, NB"},
                                  {20, 23, "CELT, WB"},    {24, 27, "CELT, SWB"},  {28, 31, "CELT, FB"}};

Layout layoutOf(uint8_t toc) { return static_cast<Layout>(toc & 3); }

// Tenths keep 2.5 ms exact. Configuration 13 gives 100 << 1 = 200, or 20 ms; configuration 16
// gives 25, or 2.5 ms.
unsigned frameTenthsOfMs(uint8_t toc) {
  constexpr unsigned kSilk[] = {100, 200, 400, 600};
  const unsigned configuration = toc >> 3;
  if (configuration < 12) return kSilk[configuration % 4];
  return configuration < 16 ? 100u << configuration % 2 : 25u << configuration % 4;
}

/// A count or length byte that is missing reads as 0.
std::string describeFrames(Layout layout, Util::ByteReader body) {
  const int size = static_cast<int>(body.remaining());
  if (layout == OneFrame) return Util::formatString("1 packet (%db)", size);
  if (layout == TwoEqualFrames) return Util::formatString("2 packets (%db / %db)", size / 2, size / 2);
  const int lead = body.u8();
  if (layout == CountedFrames)
    return Util::formatString("%d packets (VBR = %d, padding = %d)", lead & kCountMask, lead >> 7, lead >> 6 & 1);
  const bool twoBytes = lead >= kFirstTwoByteLength;
  // From 252 on, a second byte counts in fours: 252 and 10 make 292 bytes.
  const int first = twoBytes ? lead + 4 * body.u8() : lead;
  // The second frame gets what remains after the first frame and its one or two length bytes.
  return Util::formatString("2 packets (%db / %db)", first, size - first - (twoBytes ? 2 : 1));
}

} // namespace

uint16_t getPreSkip(const char *header) { return Bit::btohs_le(header + 10); }

uint32_t Opus_getDuration(const char *packet) {
  const Layout layout = layoutOf(packet[0]);
  const unsigned frames = layout == CountedFrames ? packet[1] & kCountMask : layout == OneFrame ? 1 : 2;
  // Dividing last keeps the halves: three frames of 2.5 ms give 75 / 10 = 7, not 6.
  return frames * frameTenthsOfMs(packet[0]) / 10;
}

std::string Opus_prettyPacket(const char *packet, int length) {
  if (length < 1) return "Invalid packet (0 byte length)";
  Util::ByteReader reader(packet, length);
  const uint8_t toc = reader.u8();
  if (layoutOf(toc) == TwoFrames && reader.empty()) return "Invalid packet (code 2 must be > 1 byte long)";
  const unsigned tenths = frameTenthsOfMs(toc);
  return Util::formatString("%s, %s, %u%sms: %s", toc & kStereo ? "Stereo" : "Mono", Codec::nameOf(toc >> 3, kModes),
                            tenths / 10, tenths % 10 ? ".5" : "", describeFrames(layoutOf(toc), reader).c_str());
}

} // namespace Opus
