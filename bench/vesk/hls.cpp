// veskrun against the limit of this machine, nginx sending the same segments ready-made; and what long films cost.
#include "base/util.h"
#include "support/curl.h"
#include "support/media.h"
#include "support/nginx.h"
#include "support/veskrun.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <random>
#include <thread>

namespace {

using namespace Testing;
using Clock = std::chrono::steady_clock;
using Urls = std::vector<std::string>;

// Cleared by any missed limit and never set again, so a miss does not keep the later figures from
// being measured and printed.
bool allReached = true;

void report(const char *figure, double value, const char *bound, double limit, const std::string &detail = "") {
  // The printed word also picks the comparison: "at least" makes the limit a lower one, and any
  // other text an upper one.
  allReached &= bound == std::string_view("at least") ? value >= limit : value <= limit;
  std::printf("%-52s %7.2f (%s %g) %s\n", figure, value, bound, limit, detail.c_str());
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes a copy, as sorting reorders it. There must be at least one value; of an even number it
// gives the upper middle one, such as the 11th of 20.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

/// Each viewer is one curl with one connection, which starts at its own place and reads on in order.
double megabytesPerSecond(const Urls &urls, size_t viewers) {
  // A lone viewer reads the whole film. In a crowd each reads a quarter, so 16 viewers fetch four
  // times the film in all.
  const size_t length = viewers == 1 ? urls.size() : urls.size() / 4;
  std::list<Process> curls;
  const auto start = Clock::now();
  for (size_t viewer = 0; viewer < viewers; ++viewer) {
    // Without --fail-early curl's exit status is that of its last transfer, and a segment that
    // failed midway would go unnoticed.
    Arguments command{"curl", "-sSf", "--fail-early", "-w", "%{size_download}\n"};
    for (size_t i = 0; i < length; ++i)
      command.insert(command.end(), {"-o", "/dev/null", urls[(viewer * urls.size() / viewers + i) % urls.size()]});
    curls.emplace_back(command);
  }
  double bytes = 0;
  for (Process &curl : curls) {
    if (curl.wait()) throw std::runtime_error("a segment request failed: " + curl.errors());
    for (const std::string &size : split(curl.output())) bytes += std::stod(size);
  }
  // The clock stops when the slowest curl has ended, so the start of the processes counts as well,
  // for both servers alike.
  return bytes / secondsSince(start) / 1e6;
}

double seekMilliseconds(const Urls &urls) {
  // Kept between calls, so each measurement goes on in one sequence instead of asking for the same
  // segments again. The seed is the default one, which makes the sequence the same in every run.
  static std::minstd_rand random;
  std::vector<double> times(21);
  for (double &time : times)
    time =
        1000 *
        std::stod(outputOf({"curl", "-sSf", "-o", "/dev/null", "-w", "%{time_total}", urls[random() % urls.size()]}));
  return median(times);
}

void compareWithNginx(const std::string &film) {
  const Veskrun server(film);
  const TempDir folder;
  const Nginx nginx(folder.path(), {.workers = std::thread::hardware_concurrency()});
  const Urls served = segmentUrls(server.playlist());
  Urls readyMade;
  // Saves each segment under its index and in playlist order, so that the same position in both
  // lists means the same bytes. It also means that veskrun has served each segment once before the
  // clock runs.
  for (const std::string &url : served) {
    const std::string name = std::to_string(readyMade.size()) + ".ts";
    writeFile(folder / name, fetch(url).body);
    readyMade.push_back(nginx.url("/" + name));
  }
  // The servers take turns in each round, and the limit applies to the ratio of their medians: 450
  // against 1000 MB/s is 0.45, enough for "at least 0.30". For times the ratio must stay low
  // instead.
  const auto compare = [&](const char *figure, const char *bound, double limit, const char *unit, auto measure) {
    std::vector<double> ours, theirs;
    for (int round = 0; round < 5; ++round) {
      ours.push_back(measure(served));
      theirs.push_back(measure(readyMade));
    }
    char detail[80];
    std::snprintf(detail, sizeof detail, "%.1f against %.1f %s", median(ours), median(theirs), unit);
    report(figure, median(ours) / median(theirs), bound, limit, detail);
  };
  compare("one viewer, share of nginx", "at least", 0.30, "MB/s",
          [](auto &urls) { return megabytesPerSecond(urls, 1); });
  compare("16 viewers, share of nginx", "at least", 0.25, "MB/s",
          [](auto &urls) { return megabytesPerSecond(urls, 16); });
  compare("a random segment on a new connection, times nginx", "at most", 3, "ms", seekMilliseconds);
  report("peak memory during these, MiB", memoryKiB("VmHWM", server.process.pid()) / 1024.0, "at most", 400);
}

void measureLongFilm(const std::string &film) {
  // Started before the server, so that launching it and reading the film count too.
  const auto start = Clock::now();
  const Veskrun server(film);
  const Util::UniqueFd client = connectTo(server.port);
  sendAll(client.get(), "GET /hls/film/index.m3u8 HTTP/1.0\r\n\r\n");
  if (!receiveUntil(client.get()).ends_with("\r\n")) throw std::runtime_error("no playlist");
  report("start to master playlist, 4 GiB, no cache, s", secondsSince(start), "at most", 0.5);

  const pid_t pid = server.process.pid();
  // The speed is of no interest here; the call is made so that every segment is served before the
  // peak is read.
  megabytesPerSecond(segmentUrls(server.playlist()), 1);
  report("peak memory, one viewer pulling all of it, MiB", memoryKiB("VmHWM", pid) / 1024.0, "at most", 150);

  const auto quiet = std::chrono::seconds(10);
  // Lets work left over from the last request die down first. After that, 0.05 s of processor time
  // in the 10 s would be 0.5 %.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double before = processorSeconds(pid);
  std::this_thread::sleep_for(quiet);
  report("processor use without requests, % of a core", (processorSeconds(pid) - before) / quiet.count() * 100,
         "at most", 1);
}

/// A film of nothing but one-byte key frames: its index claims far more than the file is worth, and veskrun must not
/// pay for that claim.
void measureTinySamples(const TempDir &folder) {
  for (const uint32_t samples : {4'000'000U, 16'000'000U}) {
    const std::string film = makeFilmOfTinySamples(folder / "tiny.mp4", samples), cache = film + ".kxsh";
    const double megabytes = static_cast<double>(readFile(film).size()) / (1 << 20);
    // A film that is served would keep the server running, so timeout interrupts it after 60 s.
    // Serving and refusing are both accepted, and the output only decides which word is printed;
    // the limits are on memory and on the cache file.
    const MeasuredOutcome outcome =
        runMeasured({"timeout", "-s", "INT", "60", buildPath("bin/veskrun"), film, std::to_string(freePort()), "film"});
    const bool served = outcome.output.find("index.m3u8") != std::string::npos;
    const std::string label = std::to_string(samples / 1'000'000) + " M one-byte samples";
    report(("peak memory, " + label + ", MiB").c_str(), outcome.peakMemoryKiB / 1024.0, "at most", 4 * megabytes + 32,
           served ? "served" : "refused");
    // A cache that was not written counts as 0 and meets the limit.
    report((".kxsh beside " + label + ", MiB").c_str(),
           fileExists(cache) ? static_cast<double>(readFile(cache).size()) / (1 << 20) : 0, "at most", megabytes);
  }
}

/// Films of quiet sound and a still picture, whose many samples are small: their index costs far more than their size,
/// yet they play. One viewer pulls every segment of each.
void measureQuietFilms(const TempDir &folder) {
  const std::string still = folder / "still.mp4", silence = makeSilence(folder / "silence.m4a", 60);
  ffmpeg("-f lavfi -i color=s=320x180:r=25 -f lavfi -i anullsrc=r=48000:cl=mono -t 7200 -c:v libx264 -preset "
         "ultrafast -c:a aac -b:a 16k",
         {still});
  for (const auto &[film, label] :
       {std::pair(still, "two hours of a still picture"), {silence, "an hour of silence"}}) {
    const auto start = Clock::now();
    const Veskrun server(film);
    report(("start to announced playlist, " + std::string(label) + ", s").c_str(), secondsSince(start), "at most", 5);
    megabytesPerSecond(segmentUrls(server.playlist()), 1);
    report(("peak memory, " + std::string(label) + ", MiB").c_str(), memoryKiB("VmHWM", server.process.pid()) / 1024.0,
           "at most", 150);
  }
}

/// A viewer that fetches a segment on a new connection every half second, while a crowd of connections that send
/// nothing waits.
void measureBesideAnIdleCrowd(const std::string &film, int descriptorLimit, size_t idle) {
  // The limit holds for the server alone; the benchmark's own ends of the connections come under
  // the limit that main sets.
  const Veskrun server(film, "film", {"prlimit", "--nofile=" + std::to_string(descriptorLimit)});
  const std::string segment = segmentUrls(server.playlist()).at(1);
  std::vector<Util::UniqueFd> crowd(idle);
  // The vector keeps the sockets open until the function returns, so the crowd is there for all 20
  // requests, which the pauses stretch over at least ten seconds.
  for (Util::UniqueFd &socket : crowd) socket = connectTo(server.port);
  std::vector<double> times(20);
  for (double &time : times) {
    time = 1000 * std::stod(outputOf({"curl", "-sSf", "-o", "/dev/null", "-w", "%{time_total}", segment}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  char figure[80], detail[40];
  std::snprintf(figure, sizeof figure, "a segment beside %zu idle connections, limit %d, ms", idle, descriptorLimit);
  std::snprintf(detail, sizeof detail, "median; the slowest %.1f ms", std::ranges::max(times));
  report(figure, median(times), "at most", 50, detail);
}

} // namespace

int main() {
  // Must come before the crowds, as this process itself holds up to 2100 sockets at once.
  Util::sysSetNrOpenFiles(4096);
  const TempDir folder;
  measureTinySamples(folder);
  measureQuietFilms(folder);
  const std::string reel = folder / "reel.mp4", film = folder / "film.mp4", longFilm = folder / "long.mp4";
  ffmpeg(
      "-f lavfi -i testsrc2=s=1280x720:r=30,noise=alls=12:allf=t -f lavfi -i sine=f=220:b=4:r=48000 -t 20 -c:v libx264 "
      "-preset veryfast -pix_fmt yuv420p -bf 2 -b:v 6300k -g 60 -sc_threshold 0 -c:a aac -ac 2",
      {reel});
  // The loop count is of repeats after the first pass: 29 make 30 passes of 20 s, or ten minutes.
  // Copying the streams saves encoding them again.
  ffmpeg("-stream_loop 29 -i " + reel + " -c copy", {film});
  compareWithNginx(film);
  measureBesideAnIdleCrowd(film, 4096, 2100);
  measureBesideAnIdleCrowd(film, 1024, 600);
  // 270 passes of 20 s are 90 minutes, which at 6300 kbit/s of video come to about 4 GiB, the size
  // named in the report.
  ffmpeg("-stream_loop 269 -i " + reel + " -c copy", {longFilm});
  measureLongFilm(longFilm);
  return !allReached;
}
