// What `cmake --install` gives is enough for a host's author.
#include "support/media.h"
#include "support/network.h"
#include "support/paths.h"

#include <csignal>
#include <gmock/gmock.h>

namespace {

using namespace Testing;
using testing::HasSubstr;

TEST(Install, TheProgramsRunAndTheExampleBuildsFromAMovedTree) {
  const TempDir folder;
  const std::string prefix = folder / "moved", film = makeClip(folder / "film.mp4", 2);
  outputOf({"cmake", "--install", buildPath(""), "--prefix", folder / "installed"});
  // After the move, an absolute path to the install prefix inside the tree leads nowhere, so the
  // steps below pass only if the parts find each other from where the tree lies now.
  outputOf({"mv", folder / "installed", prefix});
  for (const char *plugin : {"libwinhost_plugin.so", "libforward_plugin.so"})
    EXPECT_TRUE(fileExists(prefix + "/lib/lumora/plugins/" + plugin));
  // ldd prints the path each library resolves to; a build path among them would mean that the
  // installed program still loads from the build tree.
  EXPECT_THAT(outputOf({"ldd", prefix + "/bin/veskrun"}), testing::Not(HasSubstr(buildPath(""))));
  EXPECT_THAT(run({prefix + "/bin/veskrun"}).output, HasSubstr("Usage"));
  EXPECT_THAT(outputOf({prefix + "/bin/renda-vlc", "--help"}), HasSubstr("fullscreen"));

  // The argument after the script becomes $0, which makes the output path $1 and the source $2.
  // The pkg-config result stays unquoted so that the shell splits it into separate flags.
  outputOf({"sh", "-ec",
            "c++ -std=c++20 -o \"$1\" \"$2\" $(pkg-config --cflags --libs vesk_source vesk_webout vesk_hlsout LMRCloud "
            "LMRNetworkSource libvlc)",
            "sh", folder / "by-pkg-config", sourcePath("examples/host.cpp")},
           {.environment = {"PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig"}});
  outputOf(
      {"cmake", "-GNinja", "-S", sourcePath("examples"), "-B", folder / "example", "-DCMAKE_PREFIX_PATH=" + prefix});
  outputOf({"cmake", "--build", folder / "example"});

  enterPrivateNetwork();
  const uint16_t port = freePort();
  Process host({folder / "example/host", folder.path(), "film.mp4", std::to_string(port)});
  ASSERT_TRUE(host.waitForText("Watch http")) << host.output() << host.errors();
  EXPECT_THAT(host.output(), HasSubstr("In the share: film.mp4"));
  // Equal digests show that the video frames served over HLS are those of the film.
  EXPECT_EQ(frameDigests(loopbackUrl(port, "/hls/film/index.m3u8"), 'v'), frameDigests(film, 'v'));
  host.signal(SIGINT);
  EXPECT_EQ(host.wait(), 0);
}

} // namespace
