/*
 * Computes MD5, SHA-256, SHA-384 and SHA-512 over messages that are wholly in memory, and builds
 * HMAC on top of them. A digest fills a local state with start values, lets `forEachBlock` cut and
 * pad the message, folds each block into the state with its compress function and then writes the
 * state out in its own byte order. HMAC reaches a digest through a `Hash` pointer, and the
 * functions that take a `SHA` first look up the matching sizes in `kVariants`. Nothing mutable is
 * shared between calls.
 */
#include "base/digest.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/encode.h"
#include "base/json.h"

#include <algorithm>
#include <array>
#include <bit>

namespace Secure {
namespace {

using Util::Bytes;

/// Feeds `compress` the whole blocks of the message in place, then its padded tail. MD5 and SHA-2 both have blocks of
/// 16 words and end with the length in bits, in two words.
template <typename Word, typename Compress>
void forEachBlock(Bytes message, std::endian order, Compress compress) {
  // 64 bytes for 32-bit words, 128 bytes for 64-bit words.
  constexpr size_t kBlock = 16 * sizeof(Word);
  // Taken before the loop below, which shrinks `message` to the part that is left over.
  const uint64_t bits = uint64_t{message.size()} * 8;
  for (; message.size() >= kBlock; message = message.subspan(kBlock)) compress(message.first(kBlock));

  // Room for two blocks, because the leftover, the 0x80 marker and the length may not fit in one.
  // Fewer than `kBlock` bytes are left here, so the marker always has a place. The zeros matter:
  // they are the padding, and for 64-bit words also the upper half of the two-word length.
  std::array<uint8_t, 2 * kBlock> tail{};
  *std::copy(message.begin(), message.end(), tail.begin()) = 0x80;
  // The marker needs one byte besides the two length words. With 64-byte blocks, 55 leftover bytes
  // + 1 + 8 fill one block exactly, while 56 push the length into a second block.
  const size_t end = message.size() < kBlock - 2 * sizeof(Word) ? kBlock : 2 * kBlock;
  (order == std::endian::big ? Util::storeBigEndian : Util::storeLittleEndian)(&tail[end - 8], bits, 8);
  for (size_t at = 0; at < end; at += kBlock) compress(Bytes(tail).subspan(at, kBlock));
}

// Indexed by the step number 0 to 63, so the order of the entries is part of the algorithm.
constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// One row for each round of 16 steps, whose four columns repeat. Step 21 is in row 1 (21 / 16),
// column 1 (21 % 4), and rotates by 9.
constexpr int kMd5Rotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Folds one block into `state`. The block must hold 64 bytes, because the sixteen reads below are
// dereferenced without a test; `forEachBlock<uint32_t>` passes just that size.
void compressMd5(std::array<uint32_t, 4> &state, Bytes block) {
  Util::ByteReader reader(block);
  uint32_t words[16];
  for (uint32_t &word : words) word = static_cast<uint32_t>(*reader.littleEndian(4));

  // These are copies: the old state has to survive the rounds, since it is added to their result
  // at the end.
  auto [a, b, c, d] = state;
  for (size_t i = 0; i < 64; ++i) {
    const size_t round = i / 16;
    const uint32_t mixes[] = {(b & c) | (~b & d), (b & d) | (c & ~d), b ^ c ^ d, c ^ (b | ~d)};
    // Which message word a step uses, before the reduction modulo 16. Step 17 is in round 1 and
    // takes 5 * 17 + 1 = 86, so word 6.
    const size_t picks[] = {i, 5 * i + 1, 3 * i + 5, 7 * i};
    // Must be computed before the variables move on, as it uses their old values. The additions
    // wrap modulo 2^32, as the algorithm requires.
    const uint32_t sum = a + mixes[round] + kMd5Sines[i] + words[picks[round] % 16];
    // Each variable is handed on before it is overwritten, and `b` still has its old value when
    // the rotated sum is added to it.
    a = d, d = c, c = b;
    b += std::rotl(sum, kMd5Rotations[round][i % 4]);
  }
  state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d};
}

// SHA-256 takes the upper halves of the constants and of the initial values of SHA-512.
constexpr uint64_t kSha2Constants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};
constexpr uint64_t kSha512Start[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                      0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
// SHA-384 runs the same rounds as SHA-512; it differs in these start values and in writing out six
// words instead of eight.
constexpr uint64_t kSha384Start[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                                      0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

// Lets both word sizes share the 64-bit tables. For 32-bit words the shift is 32, so
// 0x428a2f98d728ae22 becomes 0x428a2f98; for 64-bit words it is 0 and the value stays whole.
template <typename Word>
constexpr Word upperPart(uint64_t value) {
  return value >> (64 - 8 * sizeof(Word));
}

// What `compressSha2` needs to know about the 32-bit member of the family. The last number of each
// `kSigma` is a plain shift, the other amounts are rotations.
struct Sha256Shape {
  using Word = uint32_t;
  static constexpr size_t kRounds = 64;
  static constexpr int kSum0[] = {2, 13, 22}, kSum1[] = {6, 11, 25}, kSigma0[] = {7, 18, 3}, kSigma1[] = {17, 19, 10};
};

struct Sha512Shape {
  using Word = uint64_t;
  static constexpr size_t kRounds = 80;
  static constexpr int kSum0[] = {28, 34, 39}, kSum1[] = {14, 18, 41}, kSigma0[] = {1, 8, 7}, kSigma1[] = {19, 61, 6};
};

// Folds one block of 16 words into `state`, for either shape. `Word` is deduced from the state and
// must be the word type of `Shape`, otherwise the tables are cut to the wrong width.
template <typename Shape, typename Word>
void compressSha2(std::array<Word, 8> &state, Bytes block) {
  const auto sum = [](Word x, const int *by) {
    return std::rotr(x, by[0]) ^ std::rotr(x, by[1]) ^ std::rotr(x, by[2]);
  };
  // The shift binds tighter than `^`, so it applies to the last `x` alone. Unlike the rotations it
  // drops bits.
  const auto sigma = [](Word x, const int *by) { return std::rotr(x, by[0]) ^ std::rotr(x, by[1]) ^ x >> by[2]; };

  Util::ByteReader reader(block);
  Word w[Shape::kRounds];
  // Dereferenced without a test, so the block must hold 16 whole words.
  for (size_t i = 0; i < 16; ++i) w[i] = static_cast<Word>(*reader.bigEndian(sizeof(Word)));
  // Stretches the 16 message words to one for each round. Every new word depends on earlier ones,
  // so the loop has to run upwards: w[16] comes from w[14], w[9], w[1] and w[0].
  for (size_t i = 16; i < Shape::kRounds; ++i)
    w[i] = sigma(w[i - 2], Shape::kSigma1) + w[i - 7] + sigma(w[i - 15], Shape::kSigma0) + w[i - 16];

  auto [a, b, c, d, e, f, g, h] = state;
  for (size_t i = 0; i < Shape::kRounds; ++i) {
    // Both sums use the variables as the previous round left them, so they come before the shift
    // below.
    const Word t1 = h + sum(e, Shape::kSum1) + ((e & f) ^ (~e & g)) + upperPart<Word>(kSha2Constants[i]) + w[i];
    const Word t2 = sum(a, Shape::kSum0) + ((a & b) ^ (a & c) ^ (b & c));
    // Runs from `h` down to `a` so that each value is passed on before it is replaced; `e` in
    // particular needs the old `d`.
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  const Word worked[] = {a, b, c, d, e, f, g, h};
  for (size_t i = 0; i < state.size(); ++i) state[i] += worked[i];
}

// Writes the first `outWords` state words, so `out` must have room for that many times the word
// size: 8 * 4 = 32 bytes for SHA-256, 6 * 8 = 48 for SHA-384, 8 * 8 = 64 for SHA-512.
template <typename Shape>
void sha2(Bytes message, const uint64_t (&start)[8], char *out, size_t outWords) {
  using Word = typename Shape::Word;
  std::array<Word, 8> state;
  std::transform(start, start + 8, state.begin(), upperPart<Word>);
  forEachBlock<Word>(message, std::endian::big, [&](Bytes block) { compressSha2<Shape>(state, block); });
  for (size_t i = 0; i < outWords; ++i) Util::storeBigEndian(out + i * sizeof(Word), state[i], sizeof(Word));
}

// Ties a SHA-2 variant to its function and to the two sizes that HMAC needs along with it.
struct Variant {
  SHA sha;
  size_t digestSize;
  size_t blockSize;
  Hash hash;
};
// The block size does not follow from the digest size: SHA-384 gives 48 bytes but works on
// 128-byte blocks like SHA-512.
constexpr Variant kVariants[] = {
    {SHA256, 32, 64, sha256bin}, {SHA384, 48, 128, sha384bin}, {SHA512, 64, 128, sha512bin}};

// Null for a value that is not in the table; the callers test for it and then do nothing or return
// an empty text.
const Variant *variantOf(SHA sha) {
  const auto found = std::find_if(std::begin(kVariants), std::end(kVariants), [&](auto &v) { return v.sha == sha; });
  return found == std::end(kVariants) ? nullptr : found;
}

// `digestSize` must be what `hash` writes, and at most `kMaxDigestSize`, the size of the buffer.
std::string hexDigest(Hash hash, size_t digestSize, const char *data, size_t len) {
  char raw[kMaxDigestSize];
  hash(data, len, raw);
  return Encodings::Hex::encode({raw, digestSize});
}

} // namespace

void md5bin(const char *data, size_t len, char *out) {
  // MD5 is little-endian throughout: the message words, the length in the padding and the state
  // written out.
  std::array<uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  forEachBlock<uint32_t>(Util::asBytes(data, len), std::endian::little,
                         [&](Bytes block) { compressMd5(state, block); });
  for (size_t i = 0; i < state.size(); ++i) Util::storeLittleEndian(out + 4 * i, state[i], 4);
}

void sha256bin(const char *data, size_t len, char *out) {
  sha2<Sha256Shape>(Util::asBytes(data, len), kSha512Start, out, 8);
}
void sha384bin(const char *data, size_t len, char *out) { sha512bin(data, len, out, true); }
void sha512bin(const char *data, size_t len, char *out) { sha512bin(data, len, out, false); }

void sha512bin(const char *data, size_t len, char *out, bool sha384) {
  sha2<Sha512Shape>(Util::asBytes(data, len), sha384 ? kSha384Start : kSha512Start, out, sha384 ? 6 : 8);
}

void shabin(const char *data, size_t len, char *out, SHA sha) {
  if (const Variant *variant = variantOf(sha)) variant->hash(data, len, out);
}

std::string md5(const char *data, size_t len) { return hexDigest(md5bin, 16, data, len); }
std::string md5(std::string_view text) { return md5(text.data(), text.size()); }
std::string sha256(const char *data, size_t len) { return hexDigest(sha256bin, 32, data, len); }
std::string sha256(std::string_view text) { return sha256(text.data(), text.size()); }

// Computes hash(key ^ 0x5C.. + hash(key ^ 0x36.. + message)). `out` also carries the inner digest
// between the two passes, so it needs `hashLen` bytes from the start.
void hmacbin(const char *msg, size_t msgLen, const char *key, size_t keyLen, size_t hashLen, Hash hash, size_t blockLen,
             char *out) {
  // The zeros pad a key that is shorter than a block.
  std::string keyBlock(blockLen, '\0');
  // A key longer than a block is replaced by its digest, which must itself fit into `blockLen`
  // bytes. A key of exactly `blockLen` bytes is used unchanged.
  if (keyLen > blockLen)
    hash(key, keyLen, keyBlock.data());
  else
    std::copy_n(key, keyLen, keyBlock.begin());

  std::string work;
  // Starts each pass from the unmasked key block, so the first mask does not leak into the second.
  // The text is copied into `work` before `hash` writes, which is why the second pass can read
  // from `out` and write to it.
  const auto hashBehindKey = [&](char pad, std::string_view text) {
    work = keyBlock;
    for (char &byte : work) byte ^= pad;
    work += text;
    hash(work.data(), work.size(), out);
  };
  hashBehindKey(0x36, {msg, msgLen});
  hashBehindKey(0x5C, {out, hashLen});
}

std::string hmac(const char *msg, size_t msgLen, const char *key, size_t keyLen, size_t hashLen, Hash hash,
                 size_t blockLen) {
  std::string raw(hashLen, '\0');
  hmacbin(msg, msgLen, key, keyLen, hashLen, hash, blockLen, raw.data());
  return Encodings::Hex::encode(raw);
}

std::string hmac(std::string_view msg, std::string_view key, size_t hashLen, Hash hash, size_t blockLen) {
  return hmac(msg.data(), msg.size(), key.data(), key.size(), hashLen, hash, blockLen);
}

void hmac_shabin(const char *msg, size_t msgLen, const char *key, size_t keyLen, char *out, SHA sha) {
  if (const Variant *v = variantOf(sha)) hmacbin(msg, msgLen, key, keyLen, v->digestSize, v->hash, v->blockSize, out);
}

std::string hmac_sha(const char *msg, size_t msgLen, const char *key, size_t keyLen, SHA sha) {
  const Variant *v = variantOf(sha);
  return v ? hmac(msg, msgLen, key, keyLen, v->digestSize, v->hash, v->blockSize) : "";
}

std::string hmac_sha(std::string_view msg, std::string_view key, SHA sha) {
  return hmac_sha(msg.data(), msg.size(), key.data(), key.size(), sha);
}

// Turns the hexadecimal HMAC back into bytes before encoding it. For SHA-256 that is 64 digits,
// then 32 bytes, then 43 characters. An unknown variant gives an empty text all the way through.
std::string digest_hmac(std::string_view msg, const JSON::Value &jwk, SHA sha) {
  const std::string key = Encodings::Base64::decode(jwk["k"].asStringRef());
  return Encodings::Base64::encode(Encodings::Hex::decode(hmac_sha(msg, key, sha)), true);
}

} // namespace Secure
