#include "netsource/fixture.h"
#include "retired.h"
#include "support/media.h"

#include <csignal>
#include <thread>

using namespace testing;

namespace Testing {
namespace {

using Discovery = NetSource;

constexpr const char *kServerId = "4d696e69-444c-164e-9d41-00000000c0de";

/// The farewell of a media server, sent from the server's address.
constexpr const char *kFarewell = R"(
import socket, sys
nt = 'urn:schemas-upnp-org:device:MediaServer:1'
out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('192.0.2.2'))
message = 'NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: %s\r\nNTS: ssdp:byebye\r\nUSN: uuid:%s::%s\r\n\r\n'
out.sendto((message % (nt, sys.argv[1], nt)).encode(), ('239.255.255.250', 1900))
)";

TEST_F(Discovery, FollowsAMediaServerFromArrivalToDeparture) {
  writeFile(folder / "media/notes.txt", "");
  const std::string clip = makeClip(folder / "media/Holiday.mp4", 0.4);
  writeFile(folder / "conf", "network_interface=lan1\nfriendly_name=Shelf\nroot_container=B\nnotify_interval=1\n"
                             "inotify=no\nuuid=" +
                                 std::string(kServerId) + "\nmedia_dir=" + folder / "media" +
                                 "\ndb_dir=" + folder.path() + "\nlog_dir=" + folder.path() + "\n");
  setenv("REAL_UPNP", "1", 1);
  start();
  // The server's announcements do not loop back to its own host, so it gets the far end of the cable.
  Process server(
      {"unshare", "--net", "sh", "-ec",
       "echo apart; read cable; ip address add 192.0.2.2/24 dev lan1; ip link set lan1 up; ip link set lo up;"
       "exec /usr/sbin/minidlnad -S -f $0/conf -P $0/pid",
       folder.path()});
  ASSERT_TRUE(server.waitForText("apart"));
  outputOf({"ip", "link", "set", "lan1", "netns", std::to_string(server.pid())});
  server.write("\n");

  lmr_ns_node *shelf = nullptr, *film = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (shelf = childNamed(root(0), "Shelf")); })) << server.output();
  ASSERT_TRUE(
      waitUntil([&] { return lmr_ns_node_browse(manager, shelf) > 0 && (film = childNamed(shelf, "Holiday")); }));
  EXPECT_THAT(outline(LMR_NS_KIND_UPNP), ElementsAre("Shelf/*", " Holiday"));
  EXPECT_EQ(frameDigests(lmr_ns_node_uri(film), 'v'), frameDigests(clip, 'v'));

  // A server that quits says farewell in one message for each of its services. libVLC's module hangs while it stops
  // when one of them arrives meanwhile, so the test has the server fall silent and says the one farewell that counts.
  server.signal(SIGSTOP);
  const std::string network = "--net=/proc/" + std::to_string(server.pid()) + "/ns/net";
  Arguments farewell = python(kFarewell, {kServerId});
  farewell.insert(farewell.begin(), {"nsenter", network});
  outputOf(farewell);
  EXPECT_TRUE(waitUntil([&] { return !lmr_ns_source_active(lmr_ns_source_at(manager, 0)); }));
}

TEST_F(Discovery, ShowsAnAnnouncedStream) {
  start();
  const Process sender(split("ffmpeg -v error -re -f lavfi -i sine -metadata title=Radio -c:a mp2 -f sap "
                             "sap://239.1.2.3:5004?same_port=1",
                             ' '));
  ASSERT_TRUE(waitUntil([&] { return lmr_ns_node_children(root(2)) > 0; })) << sender.errors();
  EXPECT_THAT(outline(LMR_NS_KIND_SAP), ElementsAre("Radio"));
  EXPECT_THAT(lmr_ns_node_uri(lmr_ns_node_child(root(2), 0)), HasSubstr("239.1.2.3"));
}

TEST_F(Discovery, PlacesItemsByParentAndCategory) {
  start();
  const auto nas = makeItem("nas"), tv = makeItem("tv", "x://", ITEM_TYPE_STREAM), stranger = makeItem("stranger");
  bonjour.add(nas.get(), "");
  bonjour.add(tv.get(), "Live", nas.get());
  bonjour.add(makeItem("radio", "x://", ITEM_TYPE_NODE).get(), "Live", nas.get());
  bonjour.add(makeItem("disk").get(), "nas");
  bonjour.add(tv.get(), "Other", stranger.get());
  bonjour.add(nullptr);
  EXPECT_THAT(outline(LMR_NS_KIND_BONJOUR),
              ElementsAre("nas/", " Live/", "  tv", "  radio/", " disk/", "Other/", " tv"));
  EXPECT_EQ(lmr_ns_node_browse(manager, childNamed(root(1), "Other")), -1);

  bonjour.remove(tv.get());
  EXPECT_THAT(outline(LMR_NS_KIND_BONJOUR), ElementsAre("nas/", " Live/", "  radio/", " disk/", "Other/", " tv"));
  for (input_item_t *item : {tv.get(), nas.get(), stranger.get(), static_cast<input_item_t *>(nullptr)})
    bonjour.remove(item);
  EXPECT_THAT(outline(LMR_NS_KIND_BONJOUR), ElementsAre("Other/"));
  EXPECT_EQ(changes, 11);
}

TEST_F(Discovery, AnItemIsHeardOnceWhileANodeHasItAndNeverAfter) {
  start();
  const auto item = makeItem("nas", shareOf({"a.mp4"}));
  const auto changesByReading = [&] {
    changes = 0;
    input_Read(vlc.object(), item.get());
    return changes.load();
  };
  bonjour.add(item.get());
  bonjour.add(item.get());
  EXPECT_EQ(changesByReading(), 1);
  EXPECT_THAT(outline(LMR_NS_KIND_BONJOUR), ElementsAre("nas/*", " a.mp4", "nas/"));
  bonjour.remove(item.get());
  EXPECT_EQ(changesByReading(), 1);
  bonjour.remove(item.get());
  EXPECT_EQ(changesByReading(), 0);
  bonjour.add(item.get());
  EXPECT_EQ(changesByReading(), 1);
  lmr_ns_destroy(std::exchange(manager, nullptr));
  EXPECT_EQ(changesByReading(), 0);
}

TEST_F(Discovery, ANodeCanGoWhileItsBrowseIsCallingTheHost) {
  start();
  auto item = makeItem("nas", shareOf({"a.mp4"}));
  bonjour.add(item.get());
  lmr_ns_node *node = childNamed(root(1), "nas");
  auto removeOnAnotherThread = [&] {
    lmr_ns_set_on_changed(manager, nullptr, nullptr);
    std::thread([&] { bonjour.remove(std::exchange(item, nullptr).get()); }).join();
  };
  const auto callback = [](void *action) { (*static_cast<decltype(removeOnAnotherThread) *>(action))(); };
  lmr_ns_set_on_changed(manager, callback, &removeOnAnotherThread);
  EXPECT_EQ(lmr_ns_node_browse(manager, node), -1);
  EXPECT_EQ(lmr_ns_node_children(root(1)), 0);
  EXPECT_STREQ(lmr_ns_node_name(node), "nas");
  EXPECT_EQ(lmr_ns_node_browse(manager, node), -1);
}

TEST_F(Discovery, SurvivesChangesWhileOthersWalkBrowseAndStop) {
  // Only a "file" URI is searched for tags, which libVLC does slowly and for one thread at a time.
  const std::string uri = shareOf({"a.mp4", "sub/b.mp4"}).replace(0, 4, "dir");
  const auto lasting = makeItem("lasting", uri);
  // Spares each read the trial of every other demuxer.
  var_Create(vlc.object(), "demux", VLC_VAR_STRING);
  var_SetString(vlc.object(), "demux", "directory");
  std::atomic<int> listings = 0;
  const auto repeat = [](auto step) {
    return std::jthread([step](std::stop_token stop) {
      for (; !stop.stop_requested(); std::this_thread::sleep_for(std::chrono::microseconds(100))) step();
    });
  };

  std::jthread feeder;
  bonjour.onOpen = [&] {
    bonjour.add(lasting.get());
    feeder = repeat([&] {
      const auto brief = makeItem("brief", uri);
      bonjour.add(brief.get());
      bonjour.remove(lasting.get());
      bonjour.add(lasting.get());
      bonjour.remove(brief.get());
    });
  };
  bonjour.onClose = [&] {
    feeder = {};
    bonjour.remove(lasting.get());
  };

  const std::jthread users[] = {repeat([&] { outline(LMR_NS_KIND_BONJOUR); }),
                                repeat([&] { listings += lmr_ns_browse_uri(manager, uri.c_str()) == 2; }), repeat([&] {
                                  listings += lmr_ns_node_browse(manager, childNamed(root(1), "lasting")) == 2;
                                }),
                                repeat([&] { input_Read(vlc.object(), lasting.get()); }), repeat([&] {
                                  lmr_ns_node *share = lmr_ns_manual_add(manager, (uri + "/sub").c_str());
                                  listings += lmr_ns_node_browse(manager, share) == 1;
                                  lmr_ns_manual_remove(manager, (uri + "/sub").c_str());
                                  lmr_ns_last_error(manager);
                                })};
  for (int round = 0; round < 3; ++round) {
    start();
    const int goal = listings + 12;
    EXPECT_TRUE(waitUntil([&] { return listings >= goal; }));
    lmr_ns_stop(manager);
  }
}

TEST(Retired, FreesWhatHasOutlivedItsGrace) {
  lmr::Retired retired;
  const auto retire = [&](std::chrono::seconds at) {
    const auto object = std::make_shared<int>();
    retired.keep(object, lmr::Retired::Clock::time_point(at));
    return std::weak_ptr(object);
  };
  const auto old = retire(std::chrono::seconds(0)), recent = retire(std::chrono::seconds(59));
  EXPECT_FALSE(old.expired());
  retire(std::chrono::seconds(61));
  EXPECT_TRUE(old.expired());
  EXPECT_FALSE(recent.expired());
}

} // namespace
} // namespace Testing
