// How fast URIReader reads a large file from nginx on loopback, beside curl, and in how much memory.
#include "net/urireader.h"

#include "support/nginx.h"

#include <cstdio>

namespace {

constexpr uint64_t kFileSize = uint64_t{4} << 30;
constexpr double kLeastShareOfCurl = 0.5;
constexpr size_t kMostGrowthKiB = 8 << 10;

struct Counter : Util::DataCallback {
  void dataCallback(const char *, size_t length) override { total += length; }
  uint64_t total = 0;
};

/// The best of three runs; 0 when a run did not get the whole file.
double mebibytesPerSecond(const std::function<uint64_t()> &download) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (download() != kFileSize) return 0;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The shift gives 4096 MiB, so a run of two seconds counts as 2048 MiB/s.
    best = std::max(best, (kFileSize >> 20) / took.count());
  }
  return best;
}

uint64_t readToCallback(const std::string &url) {
  Counter counter;
  HTTP::URIReader(url).readAll(counter);
  return counter.total;
}

uint64_t readInPieces(const std::string &url, size_t pieceSize) {
  HTTP::URIReader reader(url);
  std::vector<char> piece(pieceSize);
  // Serves both as the count and as the next offset: each read adds what it got, and the next seek
  // goes there. The loop ends once the seek fails or the reader tests false.
  uint64_t total = 0;
  while (reader.seek(total) && reader) total += reader.read(piece);
  return total;
}

} // namespace

int main() {
  const Testing::TempDir root;
  Testing::writeFile(root / "large", "");
  // Sets the length without writing data, so the 4 GiB read as zeros and need next to no disk
  // space. Exit code 2 keeps a failed setup apart from a missed limit, which gives 1.
  if (truncate((root / "large").c_str(), kFileSize)) return 2;
  const Testing::Nginx nginx(root.path());
  const std::string url = nginx.url("/large");

  const double curl = mebibytesPerSecond([&] {
    // The body is discarded and -w prints the byte count, which is then all that stoull has to
    // parse.
    return std::stoull(Testing::outputOf({"curl", "-s", "-o", "/dev/null", "-w", "%{size_download}", url}));
  });
  printf("%-28s %6.0f MiB/s\n", "curl", curl);

  // VmHWM is the peak resident memory of this process, so one reading before and one after the
  // three ways cover the hungriest of them.
  const size_t memoryBefore = Testing::memoryKiB("VmHWM");
  const std::pair<const char *, std::function<uint64_t()>> ways[] = {
      {"readAll to a callback", [&] { return readToCallback(url); }},
      {"seek and read, 200 KB", [&] { return readInPieces(url, 200'000); }},
      {"seek and read, 4 KB", [&] { return readInPieces(url, 4000); }}};
  bool passed = true;
  for (const auto &[name, download] : ways) {
    const double speed = mebibytesPerSecond(download);
    printf("%-28s %6.0f MiB/s (at least %.0f)\n", name, speed, curl * kLeastShareOfCurl);
    passed &= speed >= curl * kLeastShareOfCurl;
  }
  const size_t growth = Testing::memoryKiB("VmHWM") - memoryBefore;
  printf("%-28s %6zu KiB   (at most %zu)\n", "growth of peak memory", growth, kMostGrowthKiB);
  return passed && growth <= kMostGrowthKiB ? 0 : 1;
}
