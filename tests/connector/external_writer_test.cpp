#include "base/util.h"
#include "connector/external_writer.h"
#include "ipc/page_names.h"
#include "support/log.h"
#include "support/nginx.h"
#include "support/pages.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace {

using testing::HasSubstr;
using Util::externalWriter;

TEST(ExternalWriter, AFileHasOneWriterAtATime) {
  const Testing::TempDir folder;
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  Socket::Connection first, second;
  ASSERT_TRUE(externalWriter("rec/out.ts", first));
  first.SendNow("one ");
  EXPECT_FALSE(externalWriter(folder / "rec/out.ts", second));
  first.close();
  ASSERT_TRUE(externalWriter("rec/out.ts", second, true));
  second.SendNow("two");
  EXPECT_EQ(Testing::readFile(folder / "rec/out.ts"), "one two");

  ASSERT_TRUE(externalWriter("rec/out.ts", second));
  EXPECT_EQ(Testing::readFile(folder / "rec/out.ts"), "");
  EXPECT_TRUE(externalWriter("/dev/zero", first));
  EXPECT_FALSE(externalWriter("rec/out.ts/below", first));
}

TEST(ExternalWriter, AnUploadIsFinishedBeforeTheNextTarget) {
  const Testing::TempDir folder;
  Testing::Nginx::Options options;
  options.server = "dav_methods PUT;";
  const Testing::Nginx server(folder.path(), options);
  Socket::Connection connection;
  ASSERT_TRUE(externalWriter(server.url("/1.ts"), connection));
  connection.SendNow("media");
  const std::string log = Testing::logOf([&] { EXPECT_FALSE(externalWriter("rtmp://me:secret@host/2", connection)); });
  EXPECT_THAT(log, HasSubstr("Server response to upload (before rtmp://***@host/2): 201 Created"));
  EXPECT_THAT(log,
              HasSubstr("'rtmp://***@host/2', since we do not have a configured external writer to handle 'rtmp'"));
  EXPECT_EQ(Testing::readFile(folder / "1.ts"), "media");
}

TEST(ExternalWriter, ARegisteredProgramRunsBehindTheLogWrapper) {
  const Testing::TempDir folder;
  JSON::Value writer = JSON::fromString("{'name': 'shell'}");
  writer["cmdline"] = "sh -c '(echo $1; cat) >$0.part; mv $0.part $0' " + folder / "out";
  writer["protocols"] = JSON::Value(std::string("\3\0\0\0ftp\4\0\0\0rtmp", 15)).raw();
  const auto page = Testing::publishRecords(IPC::PageName::externalWriters, {writer});
  const std::string wrapper = Util::getMyPath() + "VeskUtilLog";
  unlink(wrapper.c_str());
  Socket::Connection connection;
  EXPECT_THAT(Testing::logOf([&] { EXPECT_FALSE(externalWriter("rtmp://host/a", connection)); }),
              HasSubstr("process did not start, aborting"));

  ASSERT_EQ(symlink("/usr/bin/nice", wrapper.c_str()), 0);
  EXPECT_TRUE(externalWriter("rtmp://host/a b;c", connection));
  std::deque<std::string> programs;
  Util::getMyExec(programs);
  // Other tests put programs of their own beside this one at the same time.
  EXPECT_THAT(programs, testing::Contains("VeskUtilLog"));
  unlink(wrapper.c_str());
  connection.SendNow("media");
  connection.close();
  ASSERT_TRUE(Testing::waitUntil([&] { return Testing::fileExists(folder / "out"); }));
  EXPECT_EQ(Testing::readFile(folder / "out"), "rtmp://host/a b;c\nmedia");
}

} // namespace
