// AES-128 encryption of media packets: counter mode ("CTR128"), and sample encryption of H.264 in CBC mode ("CBC128").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace KXSC {
class Meta;
class Packet;
} // namespace KXSC

namespace Encryption {

/// Until an encryption key is set, everything that would encrypt fails. A failure gives false or an empty result.
class AES {
public:
  AES();
  ~AES();

  /// `key` is 16 bytes. The result is that of mbedtls: 0 for success.
  int setEncryptKey(const char *key);
  int setDecryptKey(const char *key);

  /// The counter starts as `iv`, big-endian, followed by 8 zero bytes.
  bool encryptBlockCTR(uint64_t iv, const char *in, char *out, size_t len);
  std::string encryptBlockCTR(uint64_t iv, const std::string &data);

  /// `len` is a multiple of 16. The 16 bytes at `ivec` are updated, so that the next call continues the chain.
  bool encryptBlockCBC(char *ivec, const char *in, char *out, size_t len);
  std::string encryptBlockCBC(char *ivec, const std::string &data);

  /// A frame of NAL units behind 4-byte lengths. Each slice of more than 48 bytes keeps 32 bytes clear, and then has
  /// one block in ten encrypted.
  bool encryptH264BlockFairplay(char *ivec, const char *in, char *out, size_t len);

  /// The packet for `targetTrack`. Video of more than 96 bytes keeps those clear, and enough more to leave whole
  /// blocks.
  KXSC::Packet encryptPacketCTR(const KXSC::Meta &meta, const KXSC::Packet &pkt, uint64_t iv, size_t targetTrack);
  /// The packet for `targetTrack`. Codecs other than H.264 stay clear.
  KXSC::Packet encryptPacketCBC(const KXSC::Meta &meta, const KXSC::Packet &pkt, char *ivec, size_t targetTrack);

private:
  struct Cipher;
  const std::unique_ptr<Cipher> cipher;
  bool canEncrypt = false;
};

} // namespace Encryption
