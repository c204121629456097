// What renda-vlc costs while idle, how fast it tells the position of a film that plays in its window, and whether it
// keeps its size over many plays.
#include "renderer/program.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace Testing;

constexpr double kMostIdlePercent = 1;
constexpr double kMostMedianMilliseconds = 2;
constexpr int kCycles = 600;
constexpr double kMostGrowthMiB = 150;

double processorSeconds(pid_t pid) {
  clockid_t clock;
  timespec time;
  if (::clock_getcpuclockid(pid, &clock) || ::clock_gettime(clock, &time))
    throw std::runtime_error("no processor clock");
  return time.tv_sec + time.tv_nsec / 1e9;
}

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
  const ServedFilm film;
  const RendererProgram renderer({screen.variable()});
  const double idle = idlePercent(renderer.process.pid());
  printf("%-32s %6.2f %% of a core (under %.0f)\n", "idle", idle, kMostIdlePercent);

  renderer.call("SetAVTransportURI", {{"CurrentURI", film.url()}});
  renderer.call("Play");
  if (!waitUntil([&] { return renderer.position() > 0; })) return 2;
  const std::vector<double> times = positionMilliseconds();
  const double median = times[times.size() / 2];
  printf("%-32s %6.2f ms (under %.0f)\n", "GetPositionInfo, median", median, kMostMedianMilliseconds);
  printf("%-32s %6.2f ms\n", "GetPositionInfo, 99th percentile", times[times.size() * 99 / 100]);

  const SoundServer sound;
  const LargeFilm large;
  const RendererProgram player({screen.variable(), sound.variable()});
  std::map<int, size_t> resident = residentOverPlays(player, large.url(), kCycles);
  if (resident.size() != kCycles / 100 + 1) return 2;
  for (const auto &[cycle, kib] : resident) printf("resident after %3d Play/Stop     %6.1f MiB\n", cycle, kib / 1024.0);
  const double growth = (static_cast<double>(resident[kCycles]) - static_cast<double>(resident[1])) / 1024;
  printf("%-32s %6.1f MiB (under %.0f)\n", "growth over 600 Play/Stop", growth, kMostGrowthMiB);
  return idle < kMostIdlePercent && median < kMostMedianMilliseconds && growth < kMostGrowthMiB ? 0 : 1;
}
