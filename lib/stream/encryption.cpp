/*
 * Encrypts media packets with AES-128 through mbedtls. The two packet methods share encrypted(),
 * which copies the frame, lets a callback change the copy in place and wraps it as a packet for
 * the target track. CTR starts a new counter from `iv` on each call, while CBC carries its chain
 * on in the caller's `ivec`. An encryption key has to be set before either cipher is used.
 */
#include "stream/encryption.h"

#include "base/byte_writer.h"
#include "base/log.h"
#include "codec/h264.h"
#include "net/tls_objects.h"
#include "stream/kxsc_meta.h"
#include "stream/kxsc_packet.h"

#include <mbedtls/aes.h>

#include <cstring>

namespace Encryption {
namespace {

constexpr unsigned kKeyBits = 128;
constexpr size_t kBlock = 16;
constexpr size_t kClearVideoLead = 96;
constexpr size_t kLengthPrefix = 4;
constexpr size_t kClearSliceLead = 32;
constexpr size_t kPatternPeriod = 10 * kBlock;
constexpr uint8_t kSlice = 1, kIdrSlice = 5;

const unsigned char *raw(const char *bytes) { return reinterpret_cast<const unsigned char *>(bytes); }
unsigned char *raw(char *bytes) { return reinterpret_cast<unsigned char *>(bytes); }

/// `pkt` on `targetTrack`, after `encrypt(sourceTrack, frame)` has worked on a copy of its frame.
template <typename Encrypt>
KXSC::Packet encrypted(const KXSC::Meta &meta, const KXSC::Packet &pkt, size_t targetTrack, Encrypt encrypt) {
  KXSC::Packet result;
  if (targetTrack == KXSC::kNoTrack) {
    VESK_LOG(Fail, "No target track given for track encryption!");
    return result;
  }
  const char *bytes = nullptr;
  size_t size = 0;
  pkt.getString("data", bytes, size);
  std::string frame(std::string_view(bytes, size));
  // A callback that returns false leaves the result empty. It must not change the length of the
  // frame, since the size of the source packet is used again here.
  if (encrypt(meta.getSourceTrack(targetTrack), frame))
    result.genericFill(pkt.getTime(), pkt.getInt("offset"), targetTrack, frame.data(), size, 0,
                       pkt.getFlag("keyframe"));
  return result;
}

} // namespace

struct AES::Cipher : Tls::Owned<mbedtls_aes_context, mbedtls_aes_init, mbedtls_aes_free> {};

AES::AES() : cipher(std::make_unique<Cipher>()) {}
// Defined here because unique_ptr needs the complete Cipher to delete it.
AES::~AES() = default;

int AES::setEncryptKey(const char *key) {
  const int result = mbedtls_aes_setkey_enc(*cipher, raw(key), kKeyBits);
  canEncrypt = result == 0;
  return result;
}

int AES::setDecryptKey(const char *key) {
  // Both directions share one context, so a decryption key replaces the encryption key and
  // encrypting has to stop until a new one is set.
  canEncrypt = false;
  return mbedtls_aes_setkey_dec(*cipher, raw(key), kKeyBits);
}

bool AES::encryptBlockCTR(uint64_t iv, const char *in, char *out, size_t len) {
  // Counter and key stream live for this call alone, so data split over two calls with the same
  // `iv` would not continue the stream.
  unsigned char counter[kBlock] = {}, keyStream[kBlock] = {};
  Util::storeBigEndian(counter, iv, sizeof iv);
  size_t offset = 0;
  return canEncrypt && mbedtls_aes_crypt_ctr(*cipher, len, &offset, counter, keyStream, raw(in), raw(out)) == 0;
}

std::string AES::encryptBlockCTR(uint64_t iv, const std::string &data) {
  std::string out(data.size(), '\0');
  if (!encryptBlockCTR(iv, data.data(), out.data(), data.size())) out.clear();
  return out;
}

bool AES::encryptBlockCBC(char *ivec, const char *in, char *out, size_t len) {
  if (len % kBlock) VESK_LOG(Warn, "Encrypting a non-multiple of 16 bytes: %zu", len);
  return canEncrypt && mbedtls_aes_crypt_cbc(*cipher, MBEDTLS_AES_ENCRYPT, len, raw(ivec), raw(in), raw(out)) == 0;
}

std::string AES::encryptBlockCBC(char *ivec, const std::string &data) {
  std::string out(data.size(), '\0');
  if (!encryptBlockCBC(ivec, data.data(), out.data(), data.size())) out.clear();
  return out;
}

bool AES::encryptH264BlockFairplay(char *ivec, const char *in, char *out, size_t len) {
  // The clear bytes have to reach `out` as well, so everything is copied first and single blocks
  // are then overwritten.
  if (len && in != out) std::memcpy(out, in, len);
  size_t end = 0;
  for (const auto &unit : h264::analysePackets(in, len)) {
    // Units of 10 and 200 bytes span 4 to 14 and 18 to 218. If the second is a slice, its block at
    // 50 is encrypted; the next would be at 210 and does not fit.
    const size_t start = end + kLengthPrefix;
    end = start + unit.nalSize;
    if (unit.nalType != kSlice && unit.nalType != kIdrSlice) continue;
    // A slice always ends in clear bytes, even where a whole block would just fit.
    for (size_t at = start + kClearSliceLead; at + kBlock < end; at += kPatternPeriod) {
      if (encryptBlockCBC(ivec, in + at, out + at, kBlock)) continue;
      VESK_LOG(Error, "Failed to encrypt a block of 16 bytes!");
      return false;
    }
  }
  return true;
}

KXSC::Packet AES::encryptPacketCTR(const KXSC::Meta &meta, const KXSC::Packet &pkt, uint64_t iv, size_t targetTrack) {
  return encrypted(meta, pkt, targetTrack, [&](size_t source, std::string &frame) {
    const bool hasLead = frame.size() > kClearVideoLead && meta.getType(source) == "video";
    // The remainder joins the clear lead, so that whole blocks are left: 1000 bytes keep 104 clear
    // and encrypt 896, which is 56 blocks. Audio and short video are encrypted from the first
    // byte.
    const size_t clear = hasLead ? kClearVideoLead + frame.size() % kBlock : 0;
    if (encryptBlockCTR(iv, &frame[clear], &frame[clear], frame.size() - clear)) return true;
    VESK_LOG(Fail, "Failed to encrypt packet");
    return false;
  });
}

KXSC::Packet AES::encryptPacketCBC(const KXSC::Meta &meta, const KXSC::Packet &pkt, char *ivec, size_t targetTrack) {
  return encrypted(meta, pkt, targetTrack, [&](size_t source, std::string &frame) {
    // For another codec the callback succeeds without touching the frame, so the packet still
    // moves to the target track.
    return meta.getCodec(source) != "H264" || encryptH264BlockFairplay(ivec, frame.data(), frame.data(), frame.size());
  });
}

} // namespace Encryption
