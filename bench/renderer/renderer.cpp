// What renda-vlc costs while idle and while it plays a film of a television's size, how fast it tells the position of a
// film that plays in its window, and whether it keeps its size over many plays. It draws with OpenGL, as on a desktop.
#include "renderer/program.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace Testing;

constexpr double kMostIdlePercent = 1;
constexpr double kMostMedianMilliseconds = 2;
constexpr int kCycles = 600;
constexpr double kMostGrowthMiB = 150;
/// A minute and a little more of 1080p with sound, to be played from its second second on.
constexpr FilmRecipe kMinuteFilm{"-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=48000 -t 65 "
                                 "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
                                 "minute.mp4"};

double idlePercent(pid_t pid) {
  constexpr std::chrono::seconds kSpan{10};
  std::this_thread::sleep_for(1s);
  const double before = processorSeconds(pid);
  std::this_thread::sleep_for(kSpan);
  return 100 * (processorSeconds(pid) - before) / kSpan.count();
}

/// Sorted. The pauses let the main thread fall asleep, so that each request has to wake it.
std::vector<double> positionMilliseconds() {
  const Util::UniqueFd connection = connectTo(RendererProgram::kPort);
  const std::string request = soapRequest("GetPositionInfo", soapBody("GetPositionInfo", {}));
  std::vector<double> times(1000);
  for (double &time : times) {
    std::this_thread::sleep_for(3ms);
    const auto start = std::chrono::steady_clock::now();
    sendAll(connection.get(), request);
    const std::string answer = receiveUntil(connection.get(), "</s:Envelope>");
    time = (std::chrono::steady_clock::now() - start) / 1.0ms;
    if (valueOf(answer, "TrackDuration") != "00:05:00") throw std::runtime_error("not playing: " + answer);
  }
  std::ranges::sort(times);
  return times;
}

struct Cost {
  double processorSeconds;
  size_t pageFaults;
};

/// What the renderer spends on a minute of `url`, which it plays from the start. Empty when it does not play a minute.
std::optional<Cost> costOfAMinute(const RendererProgram &renderer, const std::string &url) {
  const pid_t pid = renderer.process.pid();
  renderer.call("SetAVTransportURI", {{"CurrentURI", url}});
  renderer.call("Play");
  // The first second opens the film and the window's drawing, which a long film pays for once.
  if (!waitUntil([&] { return renderer.position() >= 2; }) || !drawsWithOpenGL(pid)) return {};
  const Cost before{processorSeconds(pid), pageFaults(pid)};
  if (!waitUntil([&] { return renderer.position() >= 62; }, 2min)) return {};
  renderer.call("Stop");
  return Cost{processorSeconds(pid) - before.processorSeconds, pageFaults(pid) - before.pageFaults};
}

} // namespace

int main() {
  enterPrivateNetwork();
  const Screen screen;
  // One renderer at a time: they answer on the same port.
  double idle = 0, median = 0;
  {
    const ServedFilm film;
    const RendererProgram renderer({screen.variable()});
    idle = idlePercent(renderer.process.pid());
    printf("%-32s %6.2f %% of a core (under %.0f)\n", "idle", idle, kMostIdlePercent);

    renderer.call("SetAVTransportURI", {{"CurrentURI", film.url()}});
    renderer.call("Play");
    if (!waitUntil([&] { return renderer.position() > 0; })) return 2;
    const std::vector<double> times = positionMilliseconds();
    median = times[times.size() / 2];
    printf("%-32s %6.2f ms (under %.0f)\n", "GetPositionInfo, median", median, kMostMedianMilliseconds);
    printf("%-32s %6.2f ms\n", "GetPositionInfo, 99th percentile", times[times.size() * 99 / 100]);
  }

  const SoundServer sound;
  {
    const ServedFilm minute(kMinuteFilm);
    const RendererProgram player({screen.variable(), sound.variable()});
    const std::optional<Cost> cost = costOfAMinute(player, minute.url());
    if (!cost) return 2;
    printf("%-32s %6.1f s\n", "processor, a minute of 1080p", cost->processorSeconds);
    printf("%-32s %6zu\n", "page faults, a minute of 1080p", cost->pageFaults);
  }

  const ServedFilm large(kLargeFilm);
  const RendererProgram player({screen.variable(), sound.variable()});
  std::string failure;
  const std::vector<size_t> resident = residentOverPlays(player, large.url(), kCycles, failure);
  if (resident.empty()) {
    fprintf(stderr, "%s\n%s", failure.c_str(), player.process.errors().c_str());
    return 2;
  }
  const auto mib = [](size_t kib) { return static_cast<double>(kib) / 1024; };
  for (int cycle = 1; cycle <= kCycles; ++cycle)
    if (cycle == 1 || cycle == 80 || cycle % 100 == 0)
      printf("resident after %3d Play/Stop     %6.1f MiB\n", cycle, mib(resident[cycle - 1]));
  const double growth = mib(resident.back()) - mib(resident.front());
  const double largest = mib(*std::max_element(resident.begin(), resident.end())) - mib(resident.front());
  printf("%-32s %6.1f MiB (under %.0f)\n", "growth over 600 Play/Stop", growth, kMostGrowthMiB);
  printf("%-32s %6.1f MiB (under %.0f)\n", "largest growth on the way", largest, kMostGrowthMiB);
  return idle < kMostIdlePercent && median < kMostMedianMilliseconds && largest < kMostGrowthMiB ? 0 : 1;
}
