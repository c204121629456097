/*
 * Answers a client's C0 and C1 with S0, S1 and S2 in one string. doHandshake looks for a valid
 * digest in C1 under either of two layouts, signs S1 with the layout found, and then either signs
 * S2 or echoes C1 in its place. Input and output pass through the two global strings, and the byte
 * counters shared with the chunk code move along.
 */
#include "base/digest.h"
#include "base/log.h"
#include "formats/rtmpchunks.h"

#include <numeric>

namespace RTMPStream {

std::string handshake_in, handshake_out;

namespace {

using namespace std::string_view_literals;

constexpr size_t kDigestSize = 32;
constexpr uint8_t kPlainVersion = 3, kEncryptedVersion = 6;
// Any value but 0 and 1 would do. GetDigestOffset then picks the place of scheme 1, so S1 is
// signed even when no digest was found.
constexpr uint8_t kNoScheme = 5;

// Constants of the protocol, known to every peer. They prove nothing and protect nothing.
constexpr auto kClientKey = "Genuine Adobe Flash Player 001"sv;
constexpr auto kServerKey = "Genuine Adobe Flash Media Server 001"
                            "\xf0\xee\xc2\x4a\x80\x68\xbe\xe8\x2e\x00\xd0\xd1\x02\x9e\x7e\x57"
                            "\x6e\xec\x5d\x2d\x29\x80\x6f\xab\x93\xb8\xe6\x36\xcf\xeb\x31\xae"sv;
// S1 is signed with these 36 characters, S2 with a key derived from all 68 bytes.
constexpr auto kServerKeyText = kServerKey.substr(0, 36);

/// The time, 0, and a server version that tells clients to expect digests.
constexpr auto kAnswerStart = "\0\0\0\0\1\2\3\4"sv;
/// Any fixed text will do; ten of these make the period of 1070 bytes.
constexpr auto kFiller =
    "Lumen ora fluvius, imago currit per filum tenue; sonus sequitur et nuntius parvus ad fenestram tuam venit. "sv;
static_assert(kFiller.size() == 107);

// Both parameters have the same type, so swapping message and key compiles but gives another
// digest.
std::string hmac(std::string_view message, std::string_view key) {
  std::string digest(kDigestSize, '\0');
  Secure::hmac_shabin(message.data(), message.size(), key.data(), key.size(), digest.data(), Secure::SHA256);
  return digest;
}

/// The digest of a block, less the place where it is stored.
std::string digestAround(std::string_view block, size_t place, std::string_view key) {
  return hmac(std::string(block).erase(place, kDigestSize), key);
}

uint8_t schemeOf(std::string_view c1) {
  uint8_t found = kNoScheme;
  for (const uint8_t scheme : {0, 1})
    if (ValidateClientScheme(c1.data(), scheme)) found = scheme;
  return found;
}

// Each byte depends on its position alone, so S2, from position 1536, goes on where S1 ended: at
// 1536 % 107 = 38 in the text.
std::string filler(size_t from, size_t to) {
  std::string text;
  for (size_t position = from; position < to; ++position) text += kFiller[position % kFiller.size()];
  return text;
}

std::string signedS1(uint8_t scheme) {
  std::string block = std::string(kAnswerStart) + filler(kAnswerStart.size(), kHandshakeBlockSize);
  // The place is computed from the block's own bytes, and the digest does not overwrite those, so
  // the client finds the same place.
  const size_t place = GetDigestOffset(block.data(), scheme);
  return block.replace(place, kDigestSize, digestAround(block, place, kServerKeyText));
}

std::string signedS2(std::string_view c1, uint8_t scheme) {
  const std::string body = filler(kHandshakeBlockSize, 2 * kHandshakeBlockSize - kDigestSize);
  // The key for S2 is itself an HMAC, of the digest found in C1. The body is 1504 bytes, which
  // leaves 32 for the signature.
  return body + hmac(body, hmac(c1.substr(GetDigestOffset(c1.data(), scheme), kDigestSize), kServerKey));
}

} // namespace

uint32_t GetDigestOffset(const void *block, uint8_t scheme) {
  const uint32_t selector = scheme == 0 ? 8 : 772;
  const uint8_t *bytes = static_cast<const uint8_t *>(block) + selector;
  // The remainder is at most 727, so the digest's last byte lies at 770 or before in scheme 0 and
  // at 1534 or before in scheme 1, clear of both selectors and inside the block. Four bytes of 200
  // sum to 800, leaving 72: offset 84 in scheme 0.
  return selector + 4 + std::accumulate(bytes, bytes + 4, 0u) % 728;
}

bool ValidateClientScheme(const void *block, uint8_t scheme) {
  // The length is assumed, not checked: the block must have 1536 readable bytes.
  const std::string_view c1(static_cast<const char *>(block), kHandshakeBlockSize);
  const size_t place = GetDigestOffset(block, scheme);
  const bool valid = c1.substr(place, kDigestSize) == digestAround(c1, place, kClientKey);
  VESK_LOG(Medium, "Client scheme validation %hhi %s", scheme, valid ? "success" : "failed");
  return valid;
}

bool doHandshake() {
  if (handshake_in.size() < 1 + kHandshakeBlockSize) {
    VESK_LOG(Fail, "Handshake wasn't filled properly (%zu/1537) - aborting!", handshake_in.size());
    return false;
  }
  const char version = handshake_in[0];
  const std::string c1 = handshake_in.substr(1, kHandshakeBlockSize);
  VESK_LOG(High, "Handshake version is %hhi", version);
  const uint8_t scheme = schemeOf(c1);
  VESK_LOG(High, "Handshake type is %hhi, encryption is %s", scheme, version == kEncryptedVersion ? "on" : "off");

  // C1 is echoed as S2 when the version is 3 and no digest matched. A matching digest or another
  // version gets a signed S2.
  const bool plain = scheme == kNoScheme && version == kPlainVersion;
  handshake_out = version + signedS1(scheme) + (plain ? c1 : signedS2(c1, scheme));
  rec_cnt += 1 + kHandshakeBlockSize;
  snd_cnt += handshake_out.size();
  return true;
}

} // namespace RTMPStream
