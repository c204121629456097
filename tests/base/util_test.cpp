#include "base/util.h"
#include "support/files.h"
#include "support/log.h"

#include <gmock/gmock.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

TEST(Util, RandomnessNeedsNoDescriptor) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit none{0, limit.rlim_max};
  setrlimit(RLIMIT_NOFILE, &none);
  const std::string text = Util::getRandomAlphanumeric(1000);
  const std::string uuid = Util::generateUUID();
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_THAT(text, testing::MatchesRegex("[0-9A-Za-z]+"));
  EXPECT_EQ(text.find(text.substr(980)), 980u);
  EXPECT_THAT(uuid, testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_NE(uuid, Util::generateUUID());
}

TEST(Util, CreatesFoldersButNotOverFiles) {
  const Testing::TempDir folder;
  EXPECT_TRUE(Util::createPath(folder / "a/b/"));
  EXPECT_TRUE(Util::createPathFor(folder / "a/b/c/d/file"));
  EXPECT_TRUE(Util::isDirectory(folder / "a/b/c/d"));
  EXPECT_TRUE(Util::createPathFor("/file"));
  ASSERT_EQ(mknod((folder / "socket").c_str(), S_IFSOCK | 0600, 0), 0);
  EXPECT_THAT(Testing::logOf([&] { EXPECT_FALSE(Util::createPath(folder / "socket")); }),
              testing::HasSubstr("Not a directory: "));
  EXPECT_FALSE(Util::createPath(folder / "socket/a"));
}

TEST(Util, KnowsPictureSizes) {
  const std::pair<const char *, const char *> cases[] = {
      {"720P", "1280 720"}, {"4K", "3840 2160"}, {"640x480", "640 480"}, {"480p", "1 1"},
      {"10K", "1 1"},       {"7x", "1 1"},       {"640x480p", "1 1"}};
  for (const auto &[text, size] : cases) {
    uint32_t width = 1, height = 1;
    const bool known = Util::parseResolutionString(text, width, height);
    EXPECT_EQ(Util::formatString("%u %u", width, height), size);
    EXPECT_EQ(known, width != 1);
  }
  EXPECT_EQ(Util::pixfmtToSize("V210", 1920, 1080), 5529600u);
  EXPECT_EQ(Util::pixfmtToSize("V210", 100, 1), 384u);
}

TEST(Util, DumpsBytesInGroups) {
  std::ostringstream out;
  Util::hexDump(out << std::hex, "\0\1\2\3\xFF", 5, 2) << 10;
  EXPECT_EQ(out.str(), "\n  00 01 02 03  ff 10");
}

TEST(Util, FindsItsOwnFolder) { EXPECT_TRUE(Testing::fileExists(Util::getMyPath() + "base_tests")); }

} // namespace
