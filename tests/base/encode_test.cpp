/*
 * Compares the encoders and decoders with the basenc tool on random bytes, then pins down how they
 * treat malformed or specially marked text.
 */
#include "base/encode.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace {

using namespace Encodings;

TEST(Encodings, AgreeWithCoreutils) {
  // Both groups of sizes leave remainders 0, 1 and 2 when divided by three, which covers each form
  // of Base64 padding.
  for (const size_t size : {0, 1, 2, 999, 1000, 1001}) {
    const std::string bytes = Testing::randomBytes(size);
    const auto basenc = [&](const char *encoding) {
      return Testing::outputOf({"basenc", "-w0", encoding}, {.environment = {}, .input = bytes});
    };
    const std::string standard = basenc("--base64"), urlSafe = basenc("--base64url"), hex = basenc("--base16");
    EXPECT_EQ(Base64::encode(bytes), standard);
    // The URL-safe form is written without padding, so the reference is cut at its first "=".
    EXPECT_EQ(Base64::encode(bytes, true), urlSafe.substr(0, urlSafe.find('=')));
    EXPECT_EQ(Base64::decode(standard), bytes);
    EXPECT_EQ(Base64::decode(urlSafe), bytes);
    EXPECT_EQ(Hex::decode(hex), bytes);
    EXPECT_EQ(Hex::encode(bytes), Testing::toHex(bytes));
    EXPECT_EQ(URL::decode(URL::encode(bytes, "", true), true), bytes);
  }
}

TEST(Encodings, DecodersAreLenient) {
  EXPECT_EQ(Base64::decode("YWJj\nYWJj"), "abc");
  EXPECT_EQ(Base64::decode("YWJjY"), "abc");
  EXPECT_EQ(Hex::decode("aBc"), "\xAB");
  // A missing hex digit counts as zero: "%4" becomes 40, which is "@".
  EXPECT_EQ(URL::decode("a+%2F%4"), "a+/@");
  EXPECT_EQ(URL::decode("%"), std::string(1, '\0'));
}

TEST(Encodings, PercentEncodingKeepsItsMarksAndWhatItIsTold) {
  EXPECT_EQ(URL::encode("a b&/\xE9$-_.,!~;*()'+"), "a%20b%26%2f%e9$-_.,!~;*()'%2b");
  EXPECT_EQ(URL::encode("a b&/", "&", true), "a+b&%2f");
}

} // namespace
