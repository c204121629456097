// veskrun SOURCE [PORT [NAME]]: the whole server in one process, serving one file for as long as somebody watches.
// It is the reference for how a host drives the server.
#include "base/environment.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/util.h"
#include "connector/config.h"
#include "connector/handover.h"
#include "connector/server_pages.h"
#include "connector/stream_names.h"
#include "connector/stream_state.h"
#include "connectors.h"
#include "ipc/page_names.h"
#include "net/url.h"
#include "stream/kxsc_meta.h"
#include "stream/track_selection.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

/// How long the input may take to get a source ready, unless the setting below says otherwise.
constexpr double kStartLimitSeconds = 15;
constexpr const char *kStartLimitSetting = "VESK_START_SECONDS";
constexpr uint64_t kStopTimeoutMs = 1500;

/// A viewer takes two, and the usual limit of 1024 is soon reached.
constexpr int kWantedDescriptors = 4096;

std::atomic<bool> failed = false;

std::optional<uint16_t> parsePort(std::string_view text) {
  uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), port);
  return error == std::errc() && end == text.end() && port ? std::optional(port) : std::nullopt;
}

void initGlobalConfig() {
  if (Util::publishGlobalConfig()) std::printf("[test] 已初始化 SHM_GLOBAL_CONF\n");
}

void writeCapabilities() {
  JSON::Value capabilities;
  capabilities["connectors"]["HTTP"] = Vesk::httpCapabilities();
  capabilities["connectors"]["HLS"] = Vesk::hlsCapabilities();
  const bool written = Util::publishPacked(IPC::PageName::capabilities, capabilities);
  std::printf(written ? "[test] 已写 SHM_CAPA（HLS connector）\n" : "[test] 写 SHM_CAPA 失败\n");
}

void writeProtocols(uint16_t port) {
  JSON::Value protocols;
  JSON::Value &front = protocols.append();
  front["connector"] = "HTTP";
  front["port"] = port;
  protocols.append()["connector"] = "HLS";
  const bool written = Util::publishPacked(IPC::PageName::protocols, protocols);
  std::printf(written ? "[test] 已写 SHM_PROTO（protocol 列表）\n" : "[test] 写 SHM_PROTO 失败\n");
}

/// The server is of no use without either of its two connectors, so the end of one ends everything.
int startConnector(const char *name, Util::ConnectorThreadEntry entry, std::deque<std::string> args) {
  return Util::startThread([=] {
    const int result = Util::runConnectorMain(entry, args);
    std::printf("[test] %s 返回 %d\n", name, result);
    if (result) {
      std::printf("veskrun: %s\n", Util::exitReason);
      failed = true;
    }
    Util::stopAllThreads();
  });
}

bool waitStreamState(const std::string &stream, uint8_t state, uint64_t timeoutMs) {
  return Util::waitForStreamStatus(stream, timeoutMs, [state](uint8_t seen) { return seen == state; }) == state;
}

std::string playlistUrl(const std::string &port, const std::string &stream) {
  return "http://127.0.0.1:" + port + "/hls/" + stream + "/index.m3u8";
}

void sayCannotPlay(const std::string &source, const std::string &why) {
  std::printf("veskrun: Cannot play %s: %s\n", Util::maskSecrets(source).c_str(), why.c_str());
}

/// How long a start may take, in seconds: a number above 0, or nothing when the setting is not one.
std::optional<double> startLimit() {
  const std::optional<std::string> setting = Util::getEnv(kStartLimitSetting);
  if (!setting) return kStartLimitSeconds;
  double seconds = 0;
  const auto [end, error] = std::from_chars(setting->data(), setting->data() + setting->size(), seconds);
  const bool valid = error == std::errc() && end == setting->data() + setting->size() && seconds > 0 &&
                     seconds <= static_cast<double>(INT32_MAX) / 1000;
  return valid ? std::optional(seconds) : std::nullopt;
}

std::string secondsText(double seconds) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, seconds).ptr};
}

/// Of a path, and of a file URL, the bytes are at hand; of other sources they come over a network.
bool isLocal(const std::string &source) {
  const std::string &scheme = HTTP::URL(source).protocol;
  std::error_code unknown;
  return scheme.empty() || scheme == "file" || std::filesystem::exists(source, unknown);
}

/// A local file is only slow to index. Of a network source, the input does all of its starting on one thread, and
/// nothing else of the server runs meanwhile, so the processor time spent tells computing from waiting.
std::string whyNotReady(const std::string &source, double limitSeconds, std::clock_t processorAtStart) {
  const std::string waited = "not ready within " + secondsText(limitSeconds) + " s, as ";
  if (isLocal(source)) return waited + "indexing it took longer than that";
  const double busySeconds = static_cast<double>(std::clock() - processorAtStart) / CLOCKS_PER_SEC;
  return waited + (busySeconds > limitSeconds / 2 ? "indexing it takes too long" : "its bytes arrive too slowly");
}

/// The tracks that the HLS connector can send to a player that asks for them, and which of those it offers unasked.
struct HlsTracks {
  std::set<size_t> carried, offered;
};

HlsTracks hlsTracks(const KXSC::Meta &meta) {
  const JSON::Value capabilities = Vesk::hlsCapabilities();
  HlsTracks tracks{Util::getSupportedTracks(meta, capabilities), Vesk::hlsOfferedTracks(meta)};
  // The playlists list video and audio; other tracks only ever go with them.
  std::erase_if(tracks.carried,
                [&](size_t track) { return meta.getType(track) != "video" && meta.getType(track) != "audio"; });
  return tracks;
}

std::string codecList(const KXSC::Meta &meta) {
  std::vector<std::string> codecs;
  for (const size_t track : meta.getValidTracks(true)) {
    const std::string codec = (meta.getEncryption(track).empty() ? "" : "encrypted ") + meta.getCodec(track);
    if (std::ranges::find(codecs, codec) == codecs.end()) codecs.push_back(codec);
  }
  std::string list;
  for (const std::string &codec : codecs) list += (list.empty() ? "" : ", ") + codec;
  return list;
}

/// What to announce once the server listens: the playlist that plays the film, and what else to know of it.
struct Announcement {
  std::string url;
  std::string note;
};

/// Nothing, after saying why, when no player could play the stream. Players are not offered HEVC video unasked, so
/// for that the playlist asks for it, and the note says what the plain one gives.
std::optional<Announcement> checkPlayable(const std::string &source, const std::string &stream,
                                          const std::string &port) {
  const KXSC::Meta meta(stream, false);
  const HlsTracks tracks = hlsTracks(meta);
  if (tracks.carried.empty()) {
    sayCannotPlay(source, "HLS carries none of its codecs (" + codecList(meta) + ")");
    return std::nullopt;
  }
  const std::string plain = playlistUrl(port, stream);
  const auto isVideo = [&](size_t track) { return meta.getType(track) == "video"; };
  const auto askedOnly = std::ranges::find_if(tracks.carried, isVideo);
  if (askedOnly == tracks.carried.end() || std::ranges::any_of(tracks.offered, isVideo)) return Announcement{plain, ""};
  const bool offersSound =
      std::ranges::any_of(tracks.offered, [&](size_t track) { return meta.getType(track) == "audio"; });
  return Announcement{plain + "?video=" + std::to_string(*askedOnly),
                      "veskrun: " + meta.getCodec(*askedOnly) + " video is sent only when asked for; " + plain +
                          (offersSound ? " gives the sound alone\n" : " gives nothing\n")};
}

/// Returns once the server has been stopped; false when it could not be started.
bool serve(const std::string &source, const std::string &port, const std::string &stream, double limitSeconds) {
  const auto limitMs = static_cast<uint64_t>(limitSeconds * 1000);
  std::printf("=== 起 input 线程（读源建索引 serve）===\n");
  const std::clock_t processorAtStart = std::clock();
  if (!startConnector("vesk_input_main", vesk_input_main, {"VeskInMP4", "--debug", "7", "-s", stream, "--", source}))
    return false;
  std::printf("[test] 等流 READY...\n");
  if (!waitStreamState(stream, STREAM_READY, limitMs)) {
    if (Util::stopRequested()) return true;
    std::printf("[test] 超时：流未 READY\n");
    sayCannotPlay(source, whyNotReady(source, limitSeconds, processorAtStart));
    // The input may be deep in its work and deaf to a stop, and ending it would only log a stop as its reason.
    std::_Exit(1);
  }
  std::printf("[test] 流已 READY\n");
  const std::optional<Announcement> announcement = checkPlayable(source, stream, port);
  if (!announcement) return false;
  std::printf("=== 起 output 线程（OutHTTP 门户监听 %s）===\n", port.c_str());
  const int front = startConnector("vesk_output_http_main", vesk_output_http_main,
                                   {"VeskOutHTTP", "--debug", "7", "--noinput", "--port", port});
  if (!front || !Util::waitForListener(front, limitMs)) return Util::stopRequested();

  std::printf("=== 已就绪 ===\n=== m3u8 地址: %s ===\n%s", announcement->url.c_str(), announcement->note.c_str());
  while (Util::sleepUnlessStopped(INT32_MAX)) continue;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  const std::optional<uint16_t> port = parsePort(argc > 2 ? argv[2] : "8080");
  std::string stream = argc > 3 ? argv[3] : "inputtest";
  Util::sanitizeName(stream);
  const std::optional<double> limitSeconds = startLimit();
  // Whatever is wrong is told first, then how it should be.
  if (argc > 2 && !port) std::printf("veskrun: the PORT '%s' is not a number from 1 to 65535\n", argv[2]);
  if (argc > 3 && stream.empty()) std::printf("veskrun: the NAME '%s' holds no letter, digit or \"_.-\"\n", argv[3]);
  // Clients take such a step of a path for this folder or the one above, so the address would name another.
  const bool isAStep = stream == "." || stream == "..";
  if (isAStep) std::printf("veskrun: the NAME '%s' is taken in an address for a step between folders\n", argv[3]);
  if (!limitSeconds) {
    std::printf("veskrun: %s is '%s', which is not a number of seconds above 0 and up to %s\n", kStartLimitSetting,
                Util::getEnv(kStartLimitSetting).value_or("").c_str(),
                secondsText(static_cast<double>(INT32_MAX) / 1000).c_str());
  }
  if (argc < 2 || !port || stream.empty() || isAStep || !limitSeconds) {
    std::printf("Usage: veskrun SOURCE [PORT [NAME]]\n"
                "Serves an MP4 or MOV file, from a path or a URL, as HLS.\n"
                "PORT (1 to 65535) is 8080 and NAME (letters, digits, \"_.-\") is inputtest unless given.\n"
                "%s, in seconds above 0, is how long the source may take to get ready; %s unless given.\n",
                kStartLimitSetting, secondsText(kStartLimitSeconds).c_str());
    return 1;
  }
  // The process is ours alone, so it may choose how its allocator works, before its first thread. Left alone, a crowd
  // of connection threads spreads over up to eight arenas a core, each of which keeps what it was last given, and
  // every fetch of a viewer comes to another one of them.
  Platform::limitArenas(2);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  Util::setEnv("ATHEIST", "1");
  Util::sysSetNrOpenFiles(kWantedDescriptors);
  // From here on SIGINT and SIGTERM end this thread's waits too.
  Util::Config().activate();

  initGlobalConfig();
  writeCapabilities();
  writeProtocols(*port);
  Util::registerConnectorThreadEntry("HTTP", vesk_output_http_main);
  Util::registerConnectorThreadEntry("HLS", vesk_output_hls_main);
  if (!serve(argv[1], std::to_string(*port), stream, *limitSeconds)) failed = true;

  Util::stopAllThreads();
  const bool allEnded = Util::waitForAllThreads(kStopTimeoutMs);
  if (!failed) std::printf("[test] 处理完成，退出\n");
  // Static objects must not be destroyed under a thread that is stuck, say in a name lookup.
  if (!allEnded) std::_Exit(failed);
  return failed;
}
