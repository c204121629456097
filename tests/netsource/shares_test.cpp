#include "netsource/fixture.h"
#include "playable.h"
#include "support/media.h"
#include "support/samba.h"

#include <dlfcn.h>

using namespace testing;

namespace Testing {
namespace {

using Shares = NetSource;

constexpr const char *kFtpServer = R"(
import sys
from pyftpdlib import authorizers, handlers, servers
handlers.FTPHandler.auth_failed_timeout = 0.001
handlers.FTPHandler.authorizer = users = authorizers.DummyAuthorizer()
users.add_user('bob', 'sesame', sys.argv[1])
servers.FTPServer(('127.0.0.1', 21), handlers.FTPHandler).serve_forever()
)";

TEST_F(Shares, AFolderIsBrowsedRelinkedAndRemoved) {
  start();
  const std::string uri = shareOf({"Movie.MKV", "notes.txt", "Photos.2020/song.mp3", "empty/README"});
  lmr_ns_node *share = lmr_ns_manual_add(manager, uri.c_str());
  for (int sibling = 0; sibling < 20; ++sibling) lmr_ns_manual_add(manager, "smb://nas");
  while (lmr_ns_manual_remove(manager, "smb://nas") == 0) continue;
  EXPECT_EQ(changes.exchange(0), 41);

  EXPECT_EQ(lmr_ns_node_browse(manager, share), 3);
  EXPECT_EQ(lmr_ns_node_browse(manager, share), 3);
  const std::string photos = lmr_ns_node_uri(childNamed(share, "Photos.2020"));
  EXPECT_EQ(lmr_ns_browse_uri(manager, photos.c_str()), 1);
  EXPECT_EQ(lmr_ns_node_browse(manager, childNamed(share, "empty")), 0);
  EXPECT_EQ(lmr_ns_node_browse(manager, childNamed(share, "Movie.MKV")), -1);
  EXPECT_THAT(outline(LMR_NS_KIND_MANUAL),
              UnorderedElementsAre(uri + "/*", " empty/*", " Photos.2020/*", "  song.mp3", " Movie.MKV"));
  EXPECT_EQ(lmr_ns_manual_remove(manager, photos.c_str()), -1);
  EXPECT_EQ(changes.exchange(0), 4);

  EXPECT_EQ(lmr_ns_manual_relink(manager, "file:///unknown", photos.c_str()), nullptr);
  EXPECT_EQ(lmr_ns_manual_relink(manager, uri.c_str(), photos.c_str()), share);
  EXPECT_THAT(outline(LMR_NS_KIND_MANUAL), ElementsAre(photos + "/"));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(lmr_ns_node_browse(manager, share), 1);
  EXPECT_EQ(lmr_ns_manual_remove(manager, photos.c_str()), 0);
  EXPECT_FALSE(lmr_ns_source_active(lmr_ns_source_at(manager, 3)));
}

TEST_F(Shares, ARelinkAlsoRepointsADiscoveredNodeWithoutNotice) {
  start();
  const auto nas = makeItem("nas", "smb://nas/");
  bonjour.add(nas.get());
  lmr_ns_node *node = lmr_ns_node_child(root(1), 0);
  const std::string uri = shareOf({"a.mp4"});
  changes = 0;
  EXPECT_EQ(lmr_ns_manual_relink(manager, "smb://nas/", uri.c_str()), node);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(lmr_ns_source_count(manager), 3);
  EXPECT_EQ(lmr_ns_node_browse(manager, node), 1);
  EXPECT_THAT(outline(LMR_NS_KIND_BONJOUR), ElementsAre(uri + "/*", " a.mp4"));
}

TEST_F(Shares, AnFtpServerIsBrowsedAndItsPasswordNeverShown) {
  shareOf({"films/a.mkv"});
  Process server(python(kFtpServer, {folder.path()}));
  waitForPort(21, server);
  start();
  const char *wrong = "ftp://bob:sesame2@127.0.0.1/", *right = "ftp://bob:sesame@127.0.0.1/";
  const std::string log = logOf([&] {
    lmr_ns_node *share = lmr_ns_manual_add(manager, wrong);
    EXPECT_STREQ(lmr_ns_node_uri(share), wrong);
    EXPECT_EQ(lmr_ns_browse_uri(manager, wrong), -1);
    EXPECT_THAT(lmr_ns_last_error(manager), AllOf(HasSubstr("ftp://bob:***@127.0.0.1/"), Not(HasSubstr("sesame"))));
    EXPECT_EQ(lmr_ns_browse_uri(manager, right), -1);
    EXPECT_STREQ(lmr_ns_last_error(manager), "");

    EXPECT_EQ(lmr_ns_manual_relink(manager, wrong, right), share);
    EXPECT_EQ(lmr_ns_browse_uri(manager, right), 1);
    EXPECT_EQ(lmr_ns_node_browse(manager, childNamed(share, "films")), 1);
  });
  EXPECT_THAT(log, Not(HasSubstr("sesame")));
  EXPECT_THAT(split(log), IsSupersetOf({"[core] browse_uri: input_Read rc=0 uri=ftp://127.0.0.1/",
                                        "[core] browse_uri: found but listed=FALSE uri=ftp://127.0.0.1/",
                                        "[core] browse_uri: node NOT FOUND uri=ftp://127.0.0.1/"}));
  EXPECT_THAT(outline(LMR_NS_KIND_MANUAL), ElementsAre("ftp://127.0.0.1//*", " films/*", "  a.mkv"));
  EXPECT_EQ(lmr_ns_manual_remove(manager, "ftp://127.0.0.1/"), -1);
  EXPECT_EQ(lmr_ns_manual_remove(manager, right), 0);
}

TEST_F(Shares, AnSmbShareIsBrowsedAndItsPasswordNeverShown) {
  // libVLC unloads its SMB module with the instance, and so the client library under it, whose one context for the
  // process would then count as a leak. Kept loaded, it stays reachable.
  ASSERT_NE(dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();
  writeFile(folder / "films/notes.txt", "");
  makeClip(folder / "films/a.mp4", 0.4);
  const SmbServer server(folder.path(), "sesame");
  start();
  const char *wrong = "smb://bob:sesame2@127.0.0.1/media/", *right = "smb://bob:sesame@127.0.0.1/media/";
  lmr_ns_node *share = lmr_ns_manual_add(manager, wrong);
  const std::string log = logOf([&] {
    EXPECT_EQ(lmr_ns_node_browse(manager, share), -1);
    EXPECT_THAT(lmr_ns_last_error(manager),
                AllOf(HasSubstr("Permission denied"), HasSubstr("smb://bob:***@127.0.0.1/"), Not(HasSubstr("sesame"))));
    EXPECT_EQ(lmr_ns_manual_relink(manager, wrong, right), share);
    EXPECT_EQ(lmr_ns_node_browse(manager, share), 1);
    EXPECT_EQ(lmr_ns_node_browse(manager, childNamed(share, "films")), 1);
    // The SMB client keeps its logged-in connection, so the film opens by the address that the listing gave, which
    // holds no login; on its own that address is refused.
    const char *film = lmr_ns_node_uri(childNamed(childNamed(share, "films"), "a.mp4"));
    ASSERT_STREQ(film, "smb://127.0.0.1/media//films/a.mp4");
    EXPECT_EQ(lmr_ns_node_browse(manager, lmr_ns_manual_add(manager, film)), -1);
    EXPECT_EQ(lmr_ns_manual_remove(manager, film), 0);
  });
  EXPECT_THAT(log, AllOf(HasSubstr("smb://bob:***@127.0.0.1/"), HasSubstr("using demux module \"mp4\""),
                         Not(HasSubstr("sesame"))));
  EXPECT_THAT(outline(LMR_NS_KIND_MANUAL), ElementsAre("smb://127.0.0.1/media//*", " films/*", "  a.mp4"));
  EXPECT_EQ(lmr_ns_manual_remove(manager, right), 0);
}

TEST_F(Shares, ADeadShareFailsWithAReason) {
  start();
  for (const std::string scheme : {"ftp", "http"}) {
    lmr_ns_node *share = lmr_ns_manual_add(manager, (scheme + "://bob:sesame@127.0.0.1/").c_str());
    EXPECT_THAT(logOf([&] { EXPECT_EQ(lmr_ns_node_browse(manager, share), -1); }), Not(HasSubstr("sesame")));
    EXPECT_THAT(lmr_ns_last_error(manager), AllOf(HasSubstr("unable to open"), Not(HasSubstr("sesame"))));
  }
}

TEST_F(Shares, AFilmIsNotPlayedThrough) {
  // Longer than the test may run.
  ffmpeg("-f lavfi -i color=size=16x16:rate=1:duration=600 -c:v mpeg4", {folder / "film.mp4"});
  start();
  lmr_ns_node *share = lmr_ns_manual_add(manager, ("file://" + folder / "film.mp4").c_str());
  EXPECT_THAT(logOf([&] { EXPECT_EQ(lmr_ns_node_browse(manager, share), -1); }),
              AllOf(HasSubstr("using demux module \"mp4\""), Not(HasSubstr("decoder module"))));
}

TEST(Playable, GoesByTheExtensionOfTheNameOrOfThePath) {
  for (const char *name : {"a.b.Mp4", ".AVI", "list.b4s"}) EXPECT_TRUE(lmr::isPlayableEntry(name, "")) << name;
  for (const char *name : {"mp4", "clip.", "a.mp4.txt", ""}) EXPECT_FALSE(lmr::isPlayableEntry(name, "")) << name;
  for (const char *uri : {"http://nas/22.mp4", "http://nas/a.mkv?key=1.2", "http://nas/a.ts#t.1"})
    EXPECT_TRUE(lmr::isPlayableEntry("Title", uri)) << uri;
  for (const char *uri : {"http://nas.com.au", "http://nas/a.jpg?of=a.mp4", "http://nas/a.mp4/cover"})
    EXPECT_FALSE(lmr::isPlayableEntry("Title", uri)) << uri;
}

} // namespace
} // namespace Testing
