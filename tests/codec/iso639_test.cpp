/*
 * Checks the language lookups in one table of function, key and expected result, including the
 * fallback for unknown keys.
 */
#include "codec/iso639.h"

#include <gtest/gtest.h>

using Encodings::ISO639;

TEST(Iso639, LooksUpWholeKeysExactly) {
  // The functions need not know each other's results: twoToThree gives "hbs", which decode
  // rejects. Case and partial names matter too, as "ENG" and "Dutch" show.
  const struct {
    std::string (*lookUp)(const std::string &);
    const char *key, *result;
  } cases[] = {
      {ISO639::decode, "ger", "German"},       {ISO639::decode, "deu", "German"},
      {ISO639::decode, "vol", "Volapük"},      {ISO639::decode, "ENG", "Undetermined"},
      {ISO639::decode, "hbs", "Undetermined"}, {ISO639::decode, "", "Undetermined"},
      {ISO639::twoToThree, "zh", "zho"},       {ISO639::twoToThree, "sh", "hbs"},
      {ISO639::twoToThree, "deu", "und"},      {ISO639::twoToThree, "", "und"},
      {ISO639::encode, "German", "deu"},       {ISO639::encode, "Dutch; Flemish", "dut"},
      {ISO639::encode, "Dutch", "und"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.lookUp(c.key), c.result) << c.key;
}
