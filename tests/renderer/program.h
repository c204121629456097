// The real renda-vlc in a private network, with a screen and a web server that has a film on it.
#pragma once

#include "renderer/soap_text.h"
#include "support/media.h"
#include "support/nginx.h"
#include "support/paths.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Testing {

/// An X server as large as the renderer's window. Its socket belongs to the current network namespace alone. Like a
/// desktop, it lets libVLC draw with OpenGL, which Mesa renders in software.
class Screen {
public:
  static constexpr int kWidth = 800, kHeight = 644;

  /// On a busy machine the keymap compiler that Xvfb runs may fail, and the server ends at once; it is started again.
  Screen() {
    for (int attempt = 1;; ++attempt) {
      server_.emplace(split("Xvfb -displayfd 1 -nolisten tcp -nolisten unix -noreset -screen 0 800x644x24", ' '));
      const auto started = [&] { return server_->output().ends_with('\n'); };
      if (waitUntil([&] { return started() || !server_->running(); }) && started()) return;
      if (attempt == kAttempts)
        throw std::runtime_error("the display did not start, " + std::to_string(kAttempts) +
                                 " times: Xvfb: " + server_->errors());
    }
  }

  std::string display() const { return ":" + split(server_->output()).at(0); }
  std::string variable() const { return "DISPLAY=" + display(); }
  /// Runs xdotool with these words.
  std::string operate(const std::string &words) const {
    return run(split("xdotool " + words, ' '), {{variable()}}).output;
  }
  /// "rrggbb"
  std::string colourAt(int x, int y) const {
    const std::string place = display() + "+" + std::to_string(x) + "," + std::to_string(y);
    return toHex(
        ffmpeg("-f x11grab -draw_mouse 0 -video_size 1x1 -i " + place + " -frames 1 -pix_fmt rgb24 -f rawvideo -"));
  }

private:
  static constexpr int kAttempts = 3;
  std::optional<Process> server_;
};

class RendererProgram {
public:
  static constexpr uint16_t kPort = 8200;

  /// Call `enterPrivateNetwork` first. Unless `environment` says otherwise, it has no display and no sound card.
  explicit RendererProgram(const std::vector<std::string> &environment = {}, const Arguments &flags = {})
      : process(command(flags), {isolated(environment)}) {
    waitForPort(kPort, process);
  }

  /// The answer's text. Each local `address` is another controller.
  std::string call(const std::string &action, const SoapArguments &arguments = {},
                   const std::string &address = kPrivateAddress) const {
    return outputOf({"curl", "-sS", "--noproxy", "*", "-H", "SOAPAction: \"urn:service#" + action + "\"", "-d",
                     soapBody(action, arguments),
                     "http://" + address + ":" + std::to_string(kPort) + controlPath(action)});
  }

  /// The answer's text, over one connection that stays open, as the controller of `kPrivateAddress`. Like a controller,
  /// it connects again when the renderer has closed the connection, as when it starts again.
  std::string ask(const std::string &action, const SoapArguments &arguments = {}) const {
    for (bool again : {false, true}) {
      if (!polling_ || again) polling_ = connectTo(kPort);
      if (!sendAll(polling_.get(), soapRequest(action, soapBody(action, arguments)))) continue;
      if (std::string answer = receiveUntil(polling_.get(), "</s:Envelope>"); !answer.empty() || again) return answer;
    }
    return "";
  }

  /// In whole seconds.
  int position() const {
    const auto parts = split(valueOf(ask("GetPositionInfo"), "RelTime"), ':');
    return std::stoi(parts.at(1)) * 60 + std::stoi(parts.at(2));
  }

  const TempDir home;
  Process process;

private:
  static Arguments command(const Arguments &flags) {
    Arguments all = {"env", "-u", "http_proxy", buildPath("bin/renda-vlc")};
    all.insert(all.end(), flags.begin(), flags.end());
    return all;
  }

  std::vector<std::string> isolated(const std::vector<std::string> &extra) const {
    std::vector<std::string> all = {"HOME=" + home.path(), "DISPLAY=", "NO_AT_BRIDGE=1", "PULSE_SERVER=unix:/none",
                                    "ALSA_CONFIG_PATH=/dev/null", "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                    // The static data of the plug-ins that libVLC unloads looks leaked.
                                    "ASAN_OPTIONS=detect_leaks=0",
                                    "TSAN_OPTIONS=halt_on_error=1 suppressions=" +
                                        sourcePath("tests/renderer/tsan.supp")};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  mutable Util::UniqueFd polling_;
};

/// A TCP server on loopback that greets each client with `opening`, then sends `line` every `interval`, and never says
/// more or closes: an SSH or RTSP server whose answer never ends, or with neither an SMB server that never answers. It
/// reads nothing.
class Drip {
public:
  Drip(std::string opening, std::string line, std::chrono::milliseconds interval = std::chrono::seconds(2),
       uint16_t port = freePort())
      : opening_(std::move(opening)), line_(std::move(line)), interval_(interval), port_(port),
        listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int reuse = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port_), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    if (::bind(listener_.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) ||
        ::listen(listener_.get(), 64))
      throw std::runtime_error("the dripping server cannot listen");
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~Drip() {
    thread_.request_stop();
    ::shutdown(listener_.get(), SHUT_RDWR);
  }

  uint16_t port() const { return port_; }
  /// Taken so far.
  size_t connections() const { return connections_; }
  /// The most that were open at one time.
  size_t mostAtOnce() const { return mostAtOnce_; }

private:
  void serve(std::stop_token stop) {
    std::vector<Util::UniqueFd> clients;
    std::vector<pollfd> waiting;
    auto next = std::chrono::steady_clock::now() + interval_;
    while (!stop.stop_requested()) {
      waiting.assign(1, {.fd = listener_.get(), .events = POLLIN});
      for (const Util::UniqueFd &client : clients) waiting.push_back({.fd = client.get(), .events = POLLRDHUP});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
      if (::poll(waiting.data(), waiting.size(), static_cast<int>(std::max<int64_t>(left.count(), 0))) > 0) {
        if (waiting[0].revents & (POLLHUP | POLLERR)) return;
        // A client that has gone is closed, so that what is open is what the clients hold.
        for (size_t at = waiting.size() - 1; at > 0; --at)
          if (waiting[at].revents) clients.erase(clients.begin() + static_cast<ptrdiff_t>(at - 1));
        if (waiting[0].revents & POLLIN) {
          Util::UniqueFd client{::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)};
          if (!client || !sendAll(client.get(), opening_)) continue;
          clients.push_back(std::move(client));
          ++connections_;
          mostAtOnce_ = std::max<size_t>(mostAtOnce_, clients.size());
        }
      }
      if (std::chrono::steady_clock::now() < next) continue;
      next += interval_;
      for (const Util::UniqueFd &client : clients) sendAll(client.get(), line_);
    }
  }

  const std::string opening_, line_;
  const std::chrono::milliseconds interval_;
  const uint16_t port_;
  std::atomic<size_t> connections_ = 0, mostAtOnce_ = 0;
  Util::UniqueFd listener_;
  std::jthread thread_;
};

/// A sound server of this test alone, whose output goes nowhere.
class SoundServer {
public:
  /// For a program that is to play through it.
  std::string variable() const { return "PULSE_SERVER=unix:" + folder_ / "socket"; }
  /// What `pactl list` says about `list`, such as "sinks".
  std::string listed(const char *list) const {
    return run({"pactl", "list", list}, {{variable(), "LC_ALL=C", "HOME=" + folder_.path()}}).output;
  }
  std::string errors() const { return server_.errors(); }

private:
  TempDir folder_;
  Process server_{{"pulseaudio", "-n", "--exit-idle-time=-1", "--use-pid-file=no", "-L", "module-null-sink", "-L",
                   "module-native-protocol-unix auth-anonymous=1 socket=" + folder_ / "socket"},
                  {{"HOME=" + folder_.path(), "XDG_RUNTIME_DIR=" + folder_.path()}}};
};

/// What FFmpeg is to make a film of, and the file's name, whose ending chooses the container.
struct FilmRecipe {
  std::string_view options, name;
};
/// Five minutes of red with a tone.
inline constexpr FilmRecipe kRedFilm{
    "-f lavfi -i color=red:size=64x48:rate=5 -f lavfi -i sine=sample_rate=8000 -t 300 -c:v libx264 -preset ultrafast "
    "-g 5 -pix_fmt yuv420p -c:a pcm_s16le -movflags faststart",
    "film.mov"};
/// A short film of a television's size with sound, so that each playback's threads allocate as much as at home.
inline constexpr FilmRecipe kLargeFilm{"-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=48000 "
                                       "-t 5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
                                       "film.mp4"};

/// A film made by FFmpeg, over HTTP.
class ServedFilm {
public:
  explicit ServedFilm(const FilmRecipe &recipe = kRedFilm, const Nginx::Options &options = {})
      : name_(recipe.name), server_(folder_.path(), options) {
    ffmpeg(recipe.options, {folder_ / name_});
  }
  uint16_t port() const { return server_.port(); }
  std::string url() const { return server_.url("/" + name_); }

private:
  std::string name_;
  TempDir folder_;
  Nginx server_;
};

/// Whether the process draws with OpenGL at this moment. Mesa renders in software, on threads named after its
/// rasteriser, which exist only as long as a context does.
inline bool drawsWithOpenGL(pid_t pid) {
  return std::ranges::any_of(threadNames(pid), [](const std::string &name) { return name.starts_with("llvmpipe"); });
}

/// How a playback ends before the next one.
enum class Ending {
  /// A Stop once it has played for a second.
  StopAfterASecond,
  /// A Stop as soon as it draws, well before a second.
  StopOnceItDraws,
  /// After a second, another URI is loaded and played, without a Stop.
  NextURI,
};

/// Plays a film on a renderer that has a screen, again and again, and takes the renderer's size between plays.
class PlayCycles {
public:
  PlayCycles(const RendererProgram &renderer, std::string url) : renderer_(renderer), url_(std::move(url)) {}

  /// Loads the film, plays it and ends the playback as `ending` says. What went wrong, or nothing: each playback must
  /// draw with OpenGL.
  std::string play(Ending ending) {
    // The same URI again would play on in the same player.
    const std::string url = ending == Ending::NextURI ? url_ + "?" + std::to_string(++cycle_) : url_;
    if (renderer_.ask("SetAVTransportURI", {{"CurrentURI", url}}).find("SetAVTransportURIResponse") ==
        std::string::npos)
      return "SetAVTransportURI failed";
    // Once it has answered, every thread that it starts with is there, and that of this connection too.
    const pid_t pid = renderer_.process.pid();
    if (!idleThreads_) idleThreads_ = threadCount(pid);
    if (renderer_.ask("Play").find("PlayResponse") == std::string::npos) return "Play failed";
    if (ending == Ending::StopOnceItDraws) {
      if (!waitUntil([&] { return drawsWithOpenGL(pid); })) return "did not draw with OpenGL";
    } else {
      if (!waitUntil([&] { return renderer_.position() >= 1; })) return "did not play for a second";
      if (!drawsWithOpenGL(pid)) return "did not draw with OpenGL";
    }
    if (ending != Ending::NextURI && renderer_.ask("Stop").find("StopResponse") == std::string::npos)
      return "Stop failed";
    return "";
  }

  /// In KiB, once a stop has been carried out and the stopped playback's threads are gone: while they exist, they still
  /// hold memory of their own.
  size_t residentKiB() const {
    // The player's work runs in the order asked for, so the answer to this comes after the stop.
    renderer_.position();
    // The stopped player keeps its connection to the sound server, on a thread of its own.
    const pid_t pid = renderer_.process.pid();
    if (!waitUntil([&] { return threadCount(pid) <= idleThreads_.value() + 1; })) {
      std::string names;
      for (const std::string &name : threadNames(pid)) names += " " + name;
      throw std::runtime_error("the stopped playback's threads are still there, " + std::to_string(*idleThreads_) +
                               " before the first play:" + names);
    }
    return memoryKiB("VmRSS", pid);
  }

private:
  const RendererProgram &renderer_;
  std::string url_;
  std::optional<size_t> idleThreads_;
  int cycle_ = 0;
};

/// The renderer's resident memory in KiB after each of `cycles` plays of a second and stops of `url`. Empty, with the
/// reason in `failure`, when a play went wrong.
inline std::vector<size_t> residentOverPlays(const RendererProgram &renderer, const std::string &url, int cycles,
                                             std::string &failure) {
  PlayCycles plays(renderer, url);
  std::vector<size_t> resident;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    failure = plays.play(Ending::StopAfterASecond);
    if (!failure.empty()) return {};
    resident.push_back(plays.residentKiB());
  }
  return resident;
}

} // namespace Testing
