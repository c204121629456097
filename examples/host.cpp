// host FOLDER FILE PORT: a small host of all three libraries. It browses a folder as a network share, reaches a film
// in it through the cloud library, and serves that as HLS until Ctrl-C, or until nobody has watched for 30 s.
#include <base/log.h>
#include <connector/config.h>
#include <connector/handover.h>
#include <connector/server_pages.h>
#include <connector/stream_state.h>
#include <connectors.h>
#include <cstdio>
#include <ipc/page_names.h>
#include <lmr_network_source.h>
#include <lmrcloud.h>
#include <vlc/vlc.h>

namespace {

// Bounds each wait in serve separately, so a slow start can take up to 15 s for the stream and
// another 15 s for the listener.
constexpr uint64_t kPatienceMs = 15'000;

using CloudText = std::unique_ptr<char, decltype(&lmrc_string_free)>;

int fail(const char *reason) {
  std::puts(reason);
  return 1;
}

// Failures here are printed at most and never returned, so main goes on to serve the film even
// when the share cannot be listed.
void listShare(const std::string &uri) {
  const char *const options[] = {"--keystore=none"};
  const std::unique_ptr<libvlc_instance_t, decltype(&libvlc_release)> vlc(libvlc_new(1, options), libvlc_release);
  if (!vlc) return;
  // Declared after the instance and so destroyed before it, since it was started on that
  // instance's root object.
  const std::unique_ptr<lmr_ns_manager, decltype(&lmr_ns_destroy)> network(lmr_ns_create(), lmr_ns_destroy);
  // The first member of an instance is its root object.
  lmr_ns_start(network.get(), *reinterpret_cast<vlc_object_t **>(vlc.get()));
  lmr_ns_node *share = lmr_ns_manual_add(network.get(), uri.c_str());
  if (lmr_ns_node_browse(network.get(), share) < 0)
    std::printf("Cannot browse: %s\n", lmr_ns_last_error(network.get()));
  for (int i = 0; i < lmr_ns_node_children(share); ++i)
    std::printf("In the share: %s\n", lmr_ns_node_name(lmr_ns_node_child(share, i)));
}

/// Once in a process, before any connector starts.
void configureServer(const std::string &port) {
  JSON::Value capabilities, protocols;
  capabilities["connectors"]["HTTP"] = Vesk::httpCapabilities();
  capabilities["connectors"]["HLS"] = Vesk::hlsCapabilities();
  protocols.append()["connector"] = "HLS";
  protocols.append()["connector"] = "HTTP";
  // Index 1 is the HTTP entry, the second one appended; swapping the two appends would give the
  // port to HLS.
  protocols[1]["port"] = port;
  Util::publishGlobalConfig();
  Util::publishPacked(IPC::PageName::capabilities, capabilities);
  Util::publishPacked(IPC::PageName::protocols, protocols);
  Util::registerConnectorThreadEntry("HTTP", vesk_output_http_main);
  Util::registerConnectorThreadEntry("HLS", vesk_output_hls_main);
}

// The lambda copies the connector and its arguments, because both parameters are gone once this
// returns while the thread may still run. The number returned is what serve later waits on.
int start(Util::ConnectorThreadEntry connector, std::deque<std::string> arguments) {
  return Util::startThread([=] {
    if (Util::runConnectorMain(connector, arguments)) std::printf("%s\n", Util::exitReason);
  });
}

bool serve(const std::string &source, const std::string &port) {
  configureServer(port);
  const int front = start(vesk_output_http_main, {"VeskOutHTTP", "--noinput", "--port", port});
  const int input = start(vesk_input_main, {"VeskInMP4", "-s", "film", source});
  const auto ready = [] { return Util::getStreamStatus("film") == STREAM_READY; };
  // Also ends when the input thread has died, so a film that cannot be opened does not cost the
  // full wait.
  Util::waitForStreamChange(kPatienceMs, [&] { return ready() || !Util::threadAlive(input); });
  // Readiness is asked again because the wait may have ended by timeout or by the death of the
  // input.
  const bool serving = ready() && Util::waitForListener(front, kPatienceMs);
  if (serving) {
    std::printf("Watch http://127.0.0.1:%s/hls/film/index.m3u8\n", port.c_str());
    while (!Util::waitForThread(input, kPatienceMs)) continue;
  }
  Util::stopAllThreads();
  // The wait stands first so that it also runs when serving failed; after `serving &&` it would be
  // skipped.
  return Util::waitForAllThreads(kPatienceMs) && serving;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) return fail("Usage: host /FOLDER FILE PORT");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string folder = argv[1];
  listShare("file://" + folder);

  const std::string options = "{\"root\":" + JSON::string_escape(folder) + "}";
  // Declared before the texts made from it and so freed after them, and not until serve has
  // returned.
  const std::unique_ptr<lmrc_handle, decltype(&lmrc_free)> storage(lmrc_create("fs", options.c_str()), lmrc_free);
  if (!storage) return fail(lmrc_create_error());
  const CloudText base(lmrc_serve_start(storage.get()), lmrc_string_free);
  // Without a base no URL is asked for, so the one check below covers both failures.
  const CloudText url(base ? lmrc_url_for(storage.get(), argv[2]) : nullptr, lmrc_string_free);
  if (!url) return fail(lmrc_last_error(storage.get()));
  return serve(url.get(), argv[3]) ? 0 : 1;
}
