/*
 * Compares the digest and HMAC functions with Python's hashlib and hmac, then checks how many
 * bytes the raw variants write. One Python run prints a line for each length, in the order in
 * which the test lists its own results.
 */
#include "base/digest.h"

#include "support/process.h"

#include <gtest/gtest.h>

namespace {

using Testing::toHex;

std::string hexSha(const std::string &message, Secure::SHA sha) {
  // The enumerator's value is the digest length in bits, so 256 gives a buffer of 32 bytes.
  std::string digest(sha / 8, '\0');
  Secure::shabin(message.data(), message.size(), digest.data(), sha);
  return toHex(digest);
}

// The lengths cross every padding boundary, and take the keys past both block sizes.
TEST(Digest, AgreesWithPythonAtEveryLength) {
  const std::string bytes = Testing::randomBytes(300);
  const auto expected = Testing::split(Testing::outputOf(Testing::python(R"(
import hashlib, hmac, sys
data = sys.stdin.buffer.read()
for n in range(len(data) + 1):
    names = ['md5', 'sha1', 'sha256', 'sha384', 'sha512']
    print(*[hashlib.new(name, data[:n]).hexdigest() for name in names],
          *[hmac.new(data[n:], data[:n], name).hexdigest() for name in names])
)"),
                                                         {.input = bytes}));

  // Lengths 0 to 300 make 301 lines. This must hold before expected[length] is indexed below.
  ASSERT_EQ(expected.size(), bytes.size() + 1);
  for (size_t length = 0; length <= bytes.size(); ++length) {
    // Text and key share the 300 bytes: the key has all of them at length 0 and is empty at length
    // 300.
    const std::string text = bytes.substr(0, length), key = bytes.substr(length);
    const std::vector<std::string> ours = {Secure::md5(text),
                                           toHex(*Secure::rawSha1(text)),
                                           Secure::sha256(text),
                                           hexSha(text, Secure::SHA384),
                                           hexSha(text, Secure::SHA512),
                                           Secure::hmac(text, key, 16, Secure::md5bin, 64),
                                           toHex(Secure::rawHmacSha1(text, key).digest),
                                           Secure::hmac_sha(text, key, Secure::SHA256),
                                           Secure::hmac_sha(text, key, Secure::SHA384),
                                           Secure::hmac_sha(text, key, Secure::SHA512)};
    ASSERT_EQ(ours, Testing::split(expected[length], ' ')) << length << " bytes";
  }
}

TEST(Digest, RawHmacWritesOnlyTheDigestOfAKnownVariant) {
  const std::string message = "what do ya want for nothing?";
  // 224 stands for a variant these functions don't know. They must leave the buffer alone, and
  // hmac_sha returns an empty string.
  const auto unknown = static_cast<Secure::SHA>(224);
  std::string out(33, '!');
  Secure::hmac_shabin(message.data(), message.size(), "Jefe", 4, out.data(), unknown);
  Secure::shabin(message.data(), message.size(), out.data(), unknown);
  EXPECT_EQ(out, std::string(33, '!'));
  EXPECT_EQ(Secure::hmac_sha(message, "Jefe", unknown), "");

  // SHA-256 fills 32 of the 33 bytes, so the surviving "!" shows that nothing was written past the
  // digest.
  Secure::hmac_shabin(message.data(), message.size(), "Jefe", 4, out.data(), Secure::SHA256);
  EXPECT_EQ(out, Testing::fromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843") + "!");
}

} // namespace
