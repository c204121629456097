// The three libraries in one process, as the player has them.
#include "support/curl.h"
#include "support/host.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/sanitizers.h"

#include <gtest/gtest.h>
#include <lmr_network_source.h>
#include <lmrcloud.h>
#include <vlc/vlc.h>

namespace {

using namespace Testing;

std::string taken(char *text) {
  // Frees the library's string once the copy to return is made. A null gives an empty string, and
  // the deleter is not run for it.
  const std::unique_ptr<char, decltype(&lmrc_string_free)> owner(text, lmrc_string_free);
  return text ? text : "";
}

TEST(Together, FiftyStartsAndStopsLeakNothing) {
  enterPrivateNetwork();
  const TempDir folder;
  makeClip(folder / "film.mp4", 4);
  // Must precede libvlc_new, which looks for plugins under this path.
  setenv("VLC_PLUGIN_PATH", buildPath("tests/scripted_plugins").c_str(), 1);
  const char *const options[] = {"--keystore=none"};
  const std::unique_ptr<libvlc_instance_t, decltype(&libvlc_release)> vlc(libvlc_new(1, options), libvlc_release);
  // Declared after `vlc` so that it is destroyed first, while the instance whose object it was
  // given still lives.
  const std::unique_ptr<lmr_ns_manager, decltype(&lmr_ns_destroy)> network(lmr_ns_create(), lmr_ns_destroy);
  // Takes the first pointer stored inside the opaque instance as its VLC object, which holds only
  // while the instance begins with that pointer.
  ASSERT_EQ(lmr_ns_start(network.get(), *reinterpret_cast<vlc_object_t **>(vlc.get())), 0);
  Host host;

  std::string firstSegment;
  // A failed ASSERT leaves only this lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end
  // the test too.
  const auto round = [&] {
    // The path goes into the JSON unescaped, so it must hold no quote or backslash.
    const std::string shareUri = "file://" + folder.path(), root = R"({"root": ")" + folder.path() + "\"}";
    lmr_ns_node *share = lmr_ns_manual_add(network.get(), shareUri.c_str());
    ASSERT_EQ(lmr_ns_node_browse(network.get(), share), 1);
    const std::unique_ptr<lmrc_handle, decltype(&lmrc_free)> storage(lmrc_create("fs", root.c_str()), lmrc_free);
    ASSERT_NE(taken(lmrc_serve_start(storage.get())), "");
    const int input =
        host.startStream("film", taken(lmrc_url_for(storage.get(), lmr_ns_node_name(lmr_ns_node_child(share, 0)))));
    const HttpAnswer segment = fetch(host.url("/hls/film/0_1/0_9000.ts"));
    // The first round sets the reference; each later one must serve the same bytes.
    if (firstSegment.empty()) firstSegment = segment.body;
    EXPECT_TRUE(segment.transfer == 0 && segment.body.size() > 50'000 && segment.body == firstSegment);
    ASSERT_TRUE(Host::stop(input));
    EXPECT_EQ(lmr_ns_manual_remove(network.get(), shareUri.c_str()), 0);
  };

  // Counted before any round, unlike the figures below, so pages left by the first three rounds
  // count as leaks too.
  const size_t pages = IPC::sharedPage::registeredCount();
  // The first rounds start what the libraries keep for the life of the process.
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(round());
  const size_t threads = threadCount(), descriptors = descriptorCount(), memory = liveMemoryKiB();
  for (int i = 0; i < 50; ++i) ASSERT_NO_FATAL_FAILURE(round());
  // libVLC's discovery opens a few of each as it goes; a leak in a round would show fifty times.
  constexpr size_t kSlack = 10;
  EXPECT_TRUE(waitUntil([&] { return IPC::sharedPage::registeredCount() == pages; }));
  EXPECT_TRUE(waitUntil([&] { return threadCount() < threads + kSlack; })) << threads << ", then " << threadCount();
  EXPECT_LT(descriptorCount(), descriptors + kSlack);
  // Over 50 rounds, a steady leak of 20 KiB a round reaches the 1,000 KiB limit and fails. Builds
  // with sanitizers skip this comparison.
  EXPECT_TRUE(kSanitized || liveMemoryKiB() < memory + 1000) << memory << " KiB, then " << liveMemoryKiB();
}

} // namespace
