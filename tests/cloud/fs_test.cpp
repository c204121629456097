/*
 * Runs the shared behaviours on a local folder, then checks what only a file system shows: folders
 * made on opening, the system's own error texts, symbolic links and pipes.
 */
#include "cloud/behaviour.h"

#include <sys/stat.h>

using namespace testing;

namespace Testing {
namespace {

struct FsPeer : FolderPeer {
  explicit FsPeer(const Files &files) : FolderPeer(files) {
    scheme = "fs";
    options = {{"root", folder.path()}};
    // Has to end in a slash, since the shared tests append "films/" to it.
    rootPrefix = folder / "";
  }
};

INSTANTIATE_TEST_SUITE_P(Fs, Behaviour, Values(startPeer<FsPeer>));

TEST(Fs, MakesItsFoldersOrSaysWhyNot) {
  const TempDir folder;
  EXPECT_EQ(createError("fs", {}), "ConfigInvalid (permanent) at  => root is not specified");
  // "Root" with a capital works like "root", and missing parents are made too.
  EXPECT_EQ(createError("fs", {{"Root", folder / "a/b"}, {"atomic_write_dir", folder / "c/d"}}), "");
  EXPECT_TRUE(fileExists(folder / "a/b") && fileExists(folder / "c/d"));

  writeFile(folder / "file", "");
  EXPECT_EQ(createError("fs", {{"root", folder / "file/x"}}),
            "ConfigInvalid (permanent) at build, context: { root: " + folder / "file/x" +
                " } => canonicalize of root directory failed, source: Not a directory (os error 20)");
  EXPECT_THAT(createError("fs", {{"root", "/proc/nothing/x"}}), HasSubstr("=> create root dir failed, source: "));
  EXPECT_THAT(createError("fs", {{"root", "/"}, {"atomic_write_dir", "/proc/nothing"}}),
              HasSubstr("{ atomic_write_dir: /proc/nothing } => create atomic write dir failed"));
}

TEST(Fs, FollowsLinksAndDoesNotWaitOnPipes) {
  const FsPeer peer(Files{{"folder/file", "four"}});
  ASSERT_EQ(symlink("folder", (peer.folder / "link").c_str()), 0);
  ASSERT_EQ(symlink("gone", (peer.folder / "broken").c_str()), 0);
  ASSERT_EQ(mkfifo((peer.folder / "pipe").c_str(), 0600), 0);
  const Handle handle("fs", peer.options);
  // A link to a folder is listed as a folder. A broken link and a pipe appear as files of size 0.
  EXPECT_THAT(handle.items("/"), ElementsAre("folder/", "link/", "broken:0", "pipe:0"));
  // Opening a pipe to read normally waits for a writer, and here none ever comes.
  EXPECT_THAT(handle.read("pipe", 0, 1), failsWith("Unexpected"));
  EXPECT_THAT(handle.read("folder", 0, 1), failsWith("IsADirectory"));
  EXPECT_EQ(handle.read("link/file", UINT64_MAX - 1, 1), "");
}

} // namespace
} // namespace Testing
