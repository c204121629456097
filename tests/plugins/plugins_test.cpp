#include "support/log.h"
#include "support/paths.h"
#include "support/process.h"

#include <dlfcn.h>
#include <gmock/gmock.h>

using namespace testing;

namespace {
using Setter = int (*)(void *opaque, void *target, int property, ...);
using Entry = int(Setter set, void *opaque);
} // namespace

// This program is a host too, one in which everything fails.
extern "C" {
int WindowOpen(void *, const void *) { return -7; }
void WindowClose(void *) {}
int vlc_entry__macosx(Setter, void *) { return -3; }
}

namespace Testing {
namespace {

Outcome runHost(const std::string &name) {
  return run({buildPath("tests/" + name)}, {.environment = {"VLC_PLUGIN_PATH=" + buildPath("plugins"), "DISPLAY="}});
}

std::string pluginPath(const std::string &name) { return buildPath("plugins/lib" + name + "_plugin.so"); }

template <typename Function>
Function *load(const std::string &plugin, const char *symbol) {
  void *library = dlopen(pluginPath(plugin).c_str(), RTLD_NOW);
  if (!library) throw std::runtime_error(dlerror());
  return reinterpret_cast<Function *>(dlsym(library, symbol));
}

struct HostCase {
  const char *host;
  /// Which modules libVLC has, then what the host's symbols were asked for.
  const char *output;
  std::vector<std::string> lines;
};

TEST(Plugins, LeadLibVlcToWhatTheHostExports) {
  constexpr const char *kAbsent = "winhost: main binary WindowOpen/Close absent, skip lmr_vout registration";
  constexpr const char *kForwarding = "bridge: forwarding vlc_entry to vlc_entry__macosx";
  const HostCase cases[] = {{"exporting_host",
                             "lmr_vout=1 built_in=1\nopen 320x180\nclose\ninterface\n",
                             {"winhost: registered successfully", "winhost: lmr_WindowOpen -> main binary WindowOpen",
                              "winhost: lmr_WindowClose -> main binary WindowClose", kForwarding}},
                            {"half_host", "lmr_vout=0 built_in=1\ninterface\n", {kAbsent, kForwarding}},
                            {"silent_host",
                             "lmr_vout=0 built_in=0\n",
                             {kAbsent, "bridge: vlc_entry__macosx absent (external host), skip registration"}}};
  for (const auto &[name, output, lines] : cases) {
    const Outcome host = runHost(name);
    EXPECT_EQ(host.status, 0) << name << host.errors;
    EXPECT_EQ(host.output, output) << name;
    EXPECT_THAT(split(host.errors), IsSupersetOf(lines)) << name;
  }
}

int refuseInTurn(void *turn, void *, int, ...) { return --*static_cast<int *>(turn) == 0 ? 5 : 0; }

TEST(Plugins, RegistrationEndsAtTheFirstRefusal) {
  Entry *entry = load<Entry>("winhost", "vlc_entry__3_0_0f");
  int position = 0;
  for (const std::string property : {"CREATE", "NAME", "SHORTNAME", "DESC", "CAP", "SCORE", "OPEN", "CLOSE"}) {
    int turn = ++position;
    EXPECT_EQ(logOf([&] { EXPECT_EQ(entry(refuseInTurn, &turn), -1); }), "winhost: ERR " + property + "=5\n");
    EXPECT_EQ(turn, 0);
  }
}

TEST(Plugins, PassOnTheHostsFailures) {
  EXPECT_EQ(load<decltype(WindowOpen)>("winhost", "lmr_WindowOpen")(nullptr, nullptr), -7);
  EXPECT_EQ(load<Entry>("forward", "vlc_entry__3_0_0f")(nullptr, nullptr), -3);
}

} // namespace
} // namespace Testing
