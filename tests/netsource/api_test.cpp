/*
 * Calls the C interface of the network source library as a foreign host would, down to the symbols
 * it exports. The fixture supplies the manager, a VLC instance, discovery sources that tests can
 * fill and a count of change callbacks. Sources appear in a fixed order, with the manual one last
 * once something has been added by hand, and the tests rely on those indices.
 */
#include "netsource/fixture.h"
#include "support/paths.h"

using namespace testing;

namespace Testing {
namespace {

using Api = NetSource;

TEST_F(Api, ServesAHostWrittenInCAndExportsNothingElse) {
  EXPECT_EQ(outputOf({buildPath("tests/netsource_c_host"), shareOf({"a.mkv", "b.txt"})}), "a.mkv\n");
  // Lists the dynamic symbols that the built library defines. Adding a function to the interface
  // means raising the count, and a symbol without the prefix fails the test.
  const auto exports = split(outputOf({"nm", "-D", "--defined-only", "-j", buildPath("lib/libLMRNetworkSource.so")}));
  EXPECT_THAT(exports, AllOf(SizeIs(24), Each(StartsWith("lmr_ns_"))));
}

TEST_F(Api, ToleratesNullAndIndicesOutOfRange) {
  start();
  lmr_ns_node *share = lmr_ns_manual_add(manager, "smb://nas/");
  lmr_ns_destroy(nullptr);
  lmr_ns_stop(nullptr);
  lmr_ns_set_on_changed(nullptr, nullptr, nullptr);
  lmr_ns_walk(
      nullptr, [](auto...) { return 0; }, nullptr);
  lmr_ns_walk(manager, nullptr, nullptr);
  // The two missing arguments are told apart by the result: -1 for the manager, -2 for the VLC
  // instance.
  EXPECT_EQ(lmr_ns_start(nullptr, vlc.object()), -1);
  EXPECT_EQ(lmr_ns_start(manager, nullptr), -2);
  EXPECT_EQ(lmr_ns_source_kind(nullptr), 8);
  EXPECT_THAT((std::array{lmr_ns_source_name(nullptr), lmr_ns_node_name(nullptr), lmr_ns_node_uri(nullptr),
                          lmr_ns_last_error(nullptr)}),
              Each(StrEq("")));
  EXPECT_THAT((std::array{lmr_ns_source_count(nullptr), lmr_ns_source_active(nullptr), lmr_ns_node_children(nullptr),
                          lmr_ns_node_is_directory(nullptr)}),
              Each(0));
  // With the manual entry there are four sources, so 4 is the first index past the end. In the
  // same way root(3) has one child, which makes 1 out of range there.
  EXPECT_THAT((std::array{lmr_ns_source_at(nullptr, 0), lmr_ns_source_at(manager, -1), lmr_ns_source_at(manager, 4)}),
              Each(IsNull()));
  EXPECT_THAT((std::array{lmr_ns_source_root(nullptr), lmr_ns_node_child(nullptr, 0), lmr_ns_node_child(root(3), -1),
                          lmr_ns_node_child(root(3), 1), lmr_ns_manual_add(nullptr, "a"),
                          lmr_ns_manual_relink(nullptr, "smb://nas/", "a")}),
              Each(IsNull()));
  EXPECT_THAT((std::array{lmr_ns_node_browse(nullptr, share), lmr_ns_node_browse(manager, nullptr),
                          lmr_ns_browse_uri(nullptr, "a"), lmr_ns_manual_remove(nullptr, "a")}),
              Each(-1));
  for (const char *none : {"", static_cast<const char *>(nullptr)}) {
    EXPECT_FALSE(lmr_ns_manual_add(manager, none) || lmr_ns_manual_relink(manager, none, "smb://other/") ||
                 lmr_ns_manual_relink(manager, "smb://nas/", none));
    EXPECT_EQ(lmr_ns_manual_remove(manager, none), -1);
    // The discovery modules may be logging meanwhile.
    EXPECT_THAT(logOf([&] { EXPECT_EQ(lmr_ns_browse_uri(manager, none), -1); }), Not(HasSubstr("browse_uri")));
  }
  // The refused calls above must have left the one manual entry as it was.
  EXPECT_THAT(outline(LMR_NS_KIND_MANUAL), ElementsAre("smb://nas//"));
  EXPECT_STREQ(lmr_ns_node_uri(root(0)), "");
}

TEST_F(Api, StartBeginsAfreshAndStopKeepsTheInstance) {
  // Writes each source as name, kind and a plus or minus for active, in order of index. The loop
  // relies on a null result for the first index past the end.
  const auto sources = [&] {
    std::string text;
    for (int index = 0; lmr_ns_source *source = lmr_ns_source_at(manager, index); ++index)
      text += lmr_ns_source_name(source) + std::to_string(lmr_ns_source_kind(source)) +
              (lmr_ns_source_active(source) ? "+" : "-");
    return text;
  };
  const std::string share = shareOf({"a.mp4"});
  // Before the first start an entry can be added but not browsed.
  EXPECT_EQ(lmr_ns_node_browse(manager, lmr_ns_manual_add(manager, share.c_str())), -1);
  EXPECT_EQ(lmr_ns_browse_uri(manager, share.c_str()), -1);
  // The second round begins with a manual entry left from the first. Start must drop it, or the
  // first comparison would find it again.
  for (int round = 0; round < 2; ++round) {
    start();
    EXPECT_EQ(sources(), "upnp0-bonjour8-sap5-");
    lmr_ns_manual_add(manager, share.c_str());
    EXPECT_EQ(sources(), "upnp0-bonjour8-sap5-manual7+");
  }
  lmr_ns_stop(manager);
  EXPECT_EQ(lmr_ns_source_count(manager), 0);
  // The same call that gave -1 before the first start now succeeds, so stop clears the sources
  // without undoing what start set up.
  EXPECT_EQ(lmr_ns_node_browse(manager, lmr_ns_manual_add(manager, share.c_str())), 1);
  EXPECT_EQ(sources(), "manual7+");
  EXPECT_EQ(changes, 5);
}

TEST_F(Api, AWalkCanReadTheTreeAndEndAnywhere) {
  start();
  bonjour.add(makeItem("a", "x://a").get(), "folder");
  bonjour.add(makeItem("b", "x://b").get());
  const std::vector<std::string> all{"0upnp", "0bonjour", "1folder", "2ax://a", "1bx://b", "0sap"};
  for (size_t limit = 1; limit <= all.size(); ++limit) {
    std::vector<std::string> seen;
    // Returning true ends the walk, which must then give exactly limit lines. The visitor also
    // asks for the children of a root, so the interface has to allow calls from within a walk; a
    // count other than 2 (the folder and b) would end it too early.
    auto visit = [&](const std::string &line) {
      seen.push_back(line);
      return lmr_ns_node_children(root(1)) != 2 || seen.size() == limit;
    };
    // The C interface takes a plain function pointer, so this lambda captures nothing and gets the
    // visitor back through the user pointer.
    const auto callback = [](const char *name, const char *uri, int, lmr_ns_kind_e, int depth, int, void *user) -> int {
      return (*static_cast<decltype(visit) *>(user))(std::to_string(depth) + name + uri);
    };
    lmr_ns_walk(manager, callback, &visit);
    EXPECT_THAT(seen, ElementsAreArray(all.data(), limit));
  }
}

} // namespace
} // namespace Testing
