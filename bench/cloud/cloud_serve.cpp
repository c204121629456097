// The range server against `rclone serve http`, both in front of the same WebDAV server. Fails when a limit is missed.
#include "lmrcloud.h"
#include "support/nginx.h"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Testing;

namespace {

constexpr uint64_t kFileSize = uint64_t{2} << 30, kRangeSize = 64 << 10;

/// The seconds that curl takes for `size` bytes from `offset`.
double timeToFetch(const std::string &url, uint64_t offset, uint64_t size) {
  // Both ends of a range count: 65536 bytes from offset 0 are "0-65535".
  const std::string range = std::to_string(offset) + "-" + std::to_string(offset + size - 1);
  const auto figures = split(
      outputOf({"curl", "-sSf", "-o", "/dev/null", "-r", range, "-w", "%{size_download} %{time_total}", url}), ' ');
  // Catches a server that ignores the range and sends the whole file, which curl would take for a
  // success.
  if (std::stoull(figures.at(0)) != size) throw std::runtime_error("wrong size from " + url);
  return std::stod(figures.at(1));
}

struct Medians {
  double ours, theirs;
};

/// The two take turns, so that the machine's load falls on both alike.
Medians compare(const std::string &ourUrl, const std::string &theirUrl, uint64_t size, size_t rounds) {
  std::vector<double> ours, theirs;
  for (size_t round = 0; round < rounds; ++round) {
    // Spreads the ranges over the file: with 64 KiB and 51 rounds they start 42106237 bytes apart,
    // and the last still ends inside it. For the whole file the offset is 0 in each round.
    const uint64_t offset = (kFileSize - size) / rounds * round;
    ours.push_back(timeToFetch(ourUrl, offset, size));
    theirs.push_back(timeToFetch(theirUrl, offset, size));
  }
  std::ranges::sort(ours);
  std::ranges::sort(theirs);
  // The middle one, as both round counts in use are odd: index 2 of 5 and 25 of 51.
  return {ours[rounds / 2], theirs[rounds / 2]};
}

std::string taken(char *text) {
  // Frees the text on return, after the result has been copied from it.
  const std::unique_ptr<char, decltype(&lmrc_string_free)> owner(text, lmrc_string_free);
  if (!text) throw std::runtime_error("the range server did not start");
  return text;
}

} // namespace

int main() {
  const TempDir folder;
  // Only sets the length, so the 2 GiB read as zeros and need not be written first.
  outputOf({"truncate", "-s", std::to_string(kFileSize), folder / "film"});
  const Nginx dav(folder.path(),
                  {"dav_ext_methods PROPFIND;", "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;"});

  const uint16_t port = freePort();
  Process rclone({"rclone", "serve", "http", ":webdav:", "--config", "", "--webdav-url", dav.url(), "--addr",
                  "127.0.0.1:" + std::to_string(port)});
  waitForPort(port, rclone);
  const std::unique_ptr<lmrc_handle, decltype(&lmrc_free)> handle(
      lmrc_create("webdav", ("{\"endpoint\":\"" + dav.url() + "\"}").c_str()), lmrc_free);
  const std::string ourUrl = taken(lmrc_serve_start(handle.get())) + "film", theirUrl = loopbackUrl(port, "/film");

  const Medians whole = compare(ourUrl, theirUrl, kFileSize, 5), range = compare(ourUrl, theirUrl, kRangeSize, 51);
  // Both divide times, but in opposite ways: 1.0 s against rclone's 0.9 s is a speed of 0.9, where
  // more is better, while for the delay less is better.
  const double speed = whole.theirs / whole.ours, delay = range.ours / range.theirs;
  // Read after both comparisons, because a peak covers only what has happened so far. The range
  // server is started through a handle in this process, so the benchmark's own memory counts too.
  const double memory = memoryKiB("VmHWM") / 1024.0;
  std::printf("2 GiB file:   %.2f GB/s, rclone %.2f GB/s: %.2f times (at least 0.8)\n", kFileSize / whole.ours / 1e9,
              kFileSize / whole.theirs / 1e9, speed);
  std::printf("64 KiB range: %.2f ms, rclone %.2f ms: %.2f times (at most 0.25)\n", range.ours * 1e3,
              range.theirs * 1e3, delay);
  std::printf("peak memory:  %.1f MiB, rclone %.1f MiB (under 40)\n", memory,
              memoryKiB("VmHWM", rclone.pid()) / 1024.0);
  return speed >= 0.8 && delay <= 0.25 && memory < 40 ? 0 : 1;
}
