// Indexing a two-hour film, and writing and loading its header: each must be quick, and linear in the length.
#include "base/log.h"
#include "stream/kxsc_meta.h"
#include "support/files.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint64_t kFilmMs = 2 * 3600 * 1000;
constexpr double kLimitMs = 150, kLimitRatio = 12;

/// 29.97 fps with a key every two seconds, and 48 kHz AAC.
void indexFilm(KXSC::Meta &meta, uint64_t lengthMs) {
  const uint32_t video = meta.addOrResumeTrack({.type = "video", .codec = "VP9"});
  const uint32_t audio = meta.addOrResumeTrack({.type = "audio", .codec = "MP3"});
  for (uint64_t frame = 0, time = 0; time < lengthMs; time = ++frame * 1001 / 30) {
    meta.update(time, frame % 3 * 33, video, 20000, 1 + frame * 20000, frame % 60 == 0);
  }
  for (uint64_t frame = 0, time = 0; time < lengthMs; time = ++frame * 1024 / 48) {
    meta.update(time, 0, audio, 400, 1 + frame * 400, false);
  }
}

/// The least processor time of several runs, the kernel's included, which leaves out what other programs cost.
double bestMs(const std::function<bool()> &work) {
  double best = 1e9;
  for (int run = 0; run < 15; ++run) {
    const std::clock_t start = std::clock();
    if (!work()) std::abort();
    best = std::min(best, 1000.0 * (std::clock() - start) / CLOCKS_PER_SEC);
  }
  return best;
}

std::array<double, 4> measure(uint64_t lengthMs) {
  const Testing::TempDir folder;
  const std::string header = folder / "film.kxsh";
  KXSC::Meta meta;
  return {bestMs([&] {
            meta.reInit("film");
            indexFilm(meta, lengthMs);
            return true;
          }),
          bestMs([&] { return meta.toFile(header); }), bestMs([&] { return meta.reInit("film", header); }),
          bestMs([] { return KXSC::Meta("film", false).getValidTracks().size() == 2; })};
}

} // namespace

int main() {
  Util::printDebugLevel = static_cast<uint32_t>(Util::LogLevel::Warn);
  const char *names[] = {"update", "write header", "load header", "attach reader"};
  const auto tenth = measure(kFilmMs / 10), whole = measure(kFilmMs);
  bool kept = true;
  for (size_t i = 0; i < whole.size(); ++i) {
    const double ratio = whole[i] / tenth[i];
    std::printf("%-14s %8.3f ms (limit %.0f), %4.1f times a tenth of the film (limit %.0f)\n", names[i], whole[i],
                kLimitMs, ratio, kLimitRatio);
    kept = kept && whole[i] < kLimitMs && ratio <= kLimitRatio;
  }
  return kept ? 0 : 1;
}
