// What renda-vlc costs while idle, how fast it tells the position of a film that plays in its window, and whether it
// keeps its size over many plays.
#include "renderer/program.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace Testing;

constexpr double kMostIdlePercent = 1;
constexpr double kMostMedianMilliseconds = 2;
constexpr int kCycles = 600;
constexpr double kMostGrowthMiB = 150;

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
  const ServedFilm large(kLargeFilm);
  const RendererProgram player({screen.variable(), sound.variable()});
  const std::vector<size_t> resident = residentOverPlays(player, large.url(), kCycles);
  if (resident.empty()) return 2;
  const auto mib = [](size_t kib) { return static_cast<double>(kib) / 1024; };
  for (int cycle = 1; cycle <= kCycles; ++cycle)
    if (cycle == 1 || cycle % 100 == 0)
      printf("resident after %3d Play/Stop     %6.1f MiB\n", cycle, mib(resident[cycle - 1]));
  const double growth = mib(resident.back()) - mib(resident.front());
  const double largest = mib(*std::max_element(resident.begin(), resident.end())) - mib(resident.front());
  printf("%-32s %6.1f MiB (under %.0f)\n", "growth over 600 Play/Stop", growth, kMostGrowthMiB);
  printf("%-32s %6.1f MiB (under %.0f)\n", "largest growth on the way", largest, kMostGrowthMiB);
  return idle < kMostIdlePercent && median < kMostMedianMilliseconds && largest < kMostGrowthMiB ? 0 : 1;
}
