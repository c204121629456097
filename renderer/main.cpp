// renda-vlc: a UPnP/DLNA media renderer that plays what a controller pushes in a window of its own.
#include "app/command_line.h"
#include "app/run.h"
#include "base/platform.h"
#include "log/log.h"
#include "player/libvlc_player.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace Renda {
namespace {

Error runApp(int argc, char **argv, bool &startAgain) {
  config::Config cfg = config::Load();
  const auto [line, error] = parseCommandLine(argc, argv);
  if (error) std::fprintf(stderr, "Incorrect Usage: %s\n\n", error.message().c_str());
  if (error || line.help) {
    std::fputs(helpText().c_str(), stdout);
    return error;
  }
  if (line.version) {
    std::printf("renda version %s\n", versionText().c_str());
    return {};
  }
  if (line.debug) log::SetLevel(log::Level::Debug);
  cfg.PlayerFullscreen |= line.fullscreen;
  return runServerWithGUI({}, cfg, startAgain);
}

} // namespace
} // namespace Renda

int main(int argc, char **argv) {
  // Every playback decodes on threads of its own, which the allocator spreads over many arenas; left to move its
  // threshold, it would serve pictures from them and keep their pages, and each Play would add to the program's size.
  // The process is the renderer's alone, so it may choose how its allocator works.
  Platform::mapLargeBlocksApart();
  // Where libVLC draws with OpenGL, a playback runs some fifty threads, and left alone the allocator gives them up to
  // eight arenas a core; what each playback frees stays spread over them. With two, a minute of 1080p takes as much
  // processor time as before, within what one run differs from the next, and fewer page faults.
  Platform::limitArenas(2);
  std::signal(SIGPIPE, SIG_IGN);
  bool startAgain = false;
  const Renda::Error error = Renda::runApp(argc, argv, startAgain);
  if (error) Renda::log::Fatal("run app failed: %v", error);
  Renda::log::Close();
  if (startAgain && !error) Renda::startAgainInPlace(argv);
  const int status = error ? EXIT_FAILURE : EXIT_SUCCESS;
  if (Renda::player::PlayersLeftInLibVLC()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
