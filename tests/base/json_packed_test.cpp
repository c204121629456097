/*
 * Checks the binary form of JSON values byte by byte: the plain packing, the framed packets built
 * around it, and what is sent over a socket. Parsing is judged by the value it returns and by the
 * position at which it stops, for whole and for damaged input.
 */
#include "base/json.h"
#include "net/socket.h"
#include "support/network.h"

#include <gtest/gtest.h>

namespace {

using JSON::fromString;
using JSON::Value;
using Testing::fromHex;

const std::string kOne = "01 0000000000000001";
// An object is E0, then for each member a 16-bit name length, the name and the value, and lastly
// 0000EE. This one takes 16 bytes, which the frame lengths below include.
const std::string kObjectA = "E0 0001 61" + kOne + "0000EE";

TEST(JsonPacked, PacksEveryTypeAndReadsItBack) {
  const struct {
    const char *text;
    std::string hex;
    const char *readBack;
  } cases[] = {{"-2", "01 FFFFFFFFFFFFFFFE", "-2"},
               {"true", kOne, "1"},
               {"1.5", "04 3FF8000000000000", "1.5"},
               {"'abc'", "02 00000003 616263", "\"abc\""},
               {"", "03", "null"},
               {"{}", "E0 0000EE", ""},
               {"[null,[],1]", "0A 03 0A0000EE" + kOne + "0000EE", "[null,null,1]"},
               {"{'a':1,'':2}", kObjectA, R"({"a":1})"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string packed = fromHex(c.hex);
    EXPECT_EQ(fromString(c.text).toPacked(), packed);
    EXPECT_EQ(fromString(c.text).packedSize(), packed.size());
    uint32_t position = 0;
    EXPECT_EQ(JSON::fromKXMI(packed.data(), packed.size(), position).toString(), c.readBack);
    EXPECT_EQ(position, packed.size());
  }
}

TEST(JsonPacked, StopsAtDamage) {
  // What was complete before the damage is kept. In the third case the object lacks its end mark,
  // yet its member survives and the position is 1 + 2 + 1 + 9 = 13.
  const struct {
    std::string hex;
    const char *result;
    uint32_t position;
  } cases[] = {{"02 00000005 6162", "", 0},
               {"07", "", 1},
               {"FF 0001 61" + kOne, R"({"a":1})", 13},
               {"0A" + kOne + "04 3F", "[1,null]", 10},
               {"E0 FFFF 61", "", 3}};
  for (const auto &c : cases) {
    const std::string packed = fromHex(c.hex);
    uint32_t position = 0;
    EXPECT_EQ(JSON::fromKXMI(packed.data(), packed.size(), position).toString(), c.result) << c.hex;
    EXPECT_EQ(position, c.position) << c.hex;
  }
  // A million array openers must end at the depth limit, instead of recursing once per byte.
  EXPECT_LT(JSON::fromKXMI(std::string(1'000'000, '\x0A')).toString().size(), 3 * JSON::kMaxDepth);
}

TEST(JsonPacked, FramesAnObjectOnce) {
  Value media = fromString("{'datatype':'audio','time':1000,'a':1}");
  // The length 1C is 28: 4 bytes of track number, 8 of time and 16 of object.
  const std::string packet = "KXP2" + fromHex("0000001C 00000002 00000000000003E8" + kObjectA);
  EXPECT_EQ(media.toNetPacked(), packet);
  EXPECT_EQ(media.toString(), R"({"a":1,"datatype":"audio","time":1000,"trackid":2})");
  media["a"] = 2;
  // The packet is kept after the first call, so a changed member doesn't show in it. A copy packs
  // itself anew.
  EXPECT_EQ(media.toNetPacked(), packet);
  EXPECT_NE(Value(media).toNetPacked(), packet);

  uint32_t position = 8;
  EXPECT_EQ(JSON::fromKXMI2(packet.data(), packet.size(), position).toString(), R"({"a":1,"time":1000,"trackid":2})");
  EXPECT_EQ(JSON::fromKXMI2(fromString("{'datatype':'text'}").toNetPacked().substr(8))["datatype"], "text");
  EXPECT_EQ(fromString("{'a':1}").toNetPacked(), "KXSC" + fromHex("00000010" + kObjectA));
  EXPECT_EQ(Value("KX").toNetPacked(), "");
}

TEST(JsonPacked, SendsAPacketHeadOnlyForMediaAndHeaders) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const Util::UniqueFd reader(ends[0]);
  Socket::Connection writer(ends[1]);
  for (const char *text : {"{'trackid':3,'time':4,'datatype':'x','a':1}", "{'tracks':null}", "{'a':1}"})
    fromString(text).sendTo(writer);
  writer.close();
  // The object without track or header members arrives bare, with neither tag nor length.
  EXPECT_EQ(Testing::receiveUntil(reader.get()), "KXP2" + fromHex("0000001C 00000003 0000000000000004" + kObjectA) +
                                                     "KXSC" + fromHex("0000000D E0 0006") + "tracks" +
                                                     fromHex("03 0000EE" + kObjectA));
}

} // namespace
