#include "base/resizeable_pointer.h"
#include "support/log.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using Util::ResizeablePointer;

TEST(ResizeablePointer, GrowsExactlyEvenFromItsOwnBytes) {
  ResizeablePointer buffer;
  buffer.append("abc");
  buffer.append(buffer);
  buffer.appendNull(1);
  EXPECT_EQ(buffer.view(), std::string("abcabc\0", 7));
  buffer.assign(buffer + 1, 4);
  buffer.shift(1);
  buffer.truncate(10);
  EXPECT_EQ(buffer.view(), "cab");
  EXPECT_EQ(buffer.rsize(), 7u);
  EXPECT_TRUE(ResizeablePointer("zz", 2) < buffer);
  EXPECT_TRUE(buffer < ResizeablePointer("\xE9zz", 3));
}

TEST(ResizeablePointer, RefusesWhatDoesNotFitAndChangesNothing) {
  char foreign[] = "0123";
  ResizeablePointer wrapper(foreign, 4);
  ResizeablePointer copy = wrapper;
  EXPECT_THAT(Testing::logOf([&] { EXPECT_FALSE(wrapper.append("x")); }), HasSubstr("read-only pointer"));
  EXPECT_THAT(Testing::logOf([&] { EXPECT_FALSE(copy.append(nullptr, 1)); }), HasSubstr("Backtrace[1]: "));
  EXPECT_FALSE(copy.append(foreign, SIZE_MAX - 1));
  EXPECT_FALSE(copy.allocate(1ull << 32));
  EXPECT_TRUE(copy == wrapper);

  EXPECT_TRUE(wrapper.assign("ab"));
  EXPECT_TRUE(wrapper.append(nullptr, 1));
  EXPECT_EQ(wrapper.view(), "ab2");
  EXPECT_STREQ(foreign, "ab23");
  EXPECT_EQ(copy.view(), "0123");
}

} // namespace
