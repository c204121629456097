// This process as a host of the server, for tests that link the connector libraries.
#pragma once

#include "connector/config.h"
#include "connector/handover.h"
#include "connector/server_pages.h"
#include "connector/stream_state.h"
#include "connectors.h"
#include "ipc/page_names.h"
#include "support/network.h"

#include <stdexcept>

namespace Testing {

// Runs the server's HTTP front and its inputs as threads of the test process, with the connectors
// registered as thread entries. The constructor fills the capability and protocol tables, has
// addConnector publish them, and only then starts the front and waits for it to listen.
// startStream adds an input thread and gives the pid that stop takes. The destructor stops all
// threads and waits for them.
class Host {
public:
  static constexpr uint64_t kPatienceMs = kPatience.count() * 1000;

  /// `hlsSettings` are the members of the HLS connector's protocol entry, as a JSON object.
  explicit Host(const Arguments &frontOptions = {}, const std::string &hlsSettings = "{}") {
    Util::publishGlobalConfig();
    protocols.append()["port"] = port;
    protocols[size_t{0}]["connector"] = "HTTP";
    capabilities["connectors"]["HTTP"] = Vesk::httpCapabilities();
    Util::registerConnectorThreadEntry("HTTP", vesk_output_http_main);
    addConnector(Vesk::hlsCapabilities(), vesk_output_hls_main, JSON::fromString(hlsSettings));
    const int front = start(vesk_output_http_main, {"VeskOutHTTP", "--port", std::to_string(port)}, frontOptions);
    if (!Util::waitForListener(front, kPatienceMs)) throw std::runtime_error("the front does not listen");
  }

  ~Host() {
    Util::stopAllThreads();
    // A destructor must not throw, so threads that outlast the wait end the whole process.
    if (!Util::waitForAllThreads(kPatienceMs)) std::abort();
  }

  // Publishes both tables whole on each call, so the HTTP entry that the constructor only put into
  // the members goes out with the first one.
  void addConnector(const JSON::Value &capa, Util::ConnectorThreadEntry entry, JSON::Value settings = {}) {
    const std::string name = capa["name"].asString();
    capabilities["connectors"][name] = capa;
    settings["connector"] = name;
    protocols.append(settings);
    Util::publishPacked(IPC::PageName::capabilities, capabilities);
    Util::publishPacked(IPC::PageName::protocols, protocols);
    Util::registerConnectorThreadEntry(name, entry);
  }

  /// Gives the input's pid once the stream is ready.
  int startStream(const std::string &name, const std::string &source, const Arguments &options = {}) {
    const int input = start(vesk_input_main, {"VeskInMP4", "-s", name, source}, options);
    const auto ready = [&] { return Util::getStreamStatus(name) == STREAM_READY; };
    // The wait also ends when the input thread dies, so a failed start throws early; ready() is
    // then asked again to tell the two apart.
    Util::waitForStreamChange(kPatienceMs, [&] { return ready() || !Util::threadAlive(input); });
    if (!ready()) throw std::runtime_error("the input of " + name + " did not start");
    return input;
  }

  static bool stop(int pid) { return Util::stopThread(pid) && Util::waitForThread(pid, kPatienceMs); }

  std::string url(std::string_view path) const { return loopbackUrl(port, path); }
  std::string playlist(const std::string &stream) const { return url("/hls/" + stream + "/index.m3u8"); }

  const uint16_t port = freePort();
  JSON::Value capabilities, protocols;

private:
  static int start(Util::ConnectorThreadEntry entry, std::deque<std::string> args, const Arguments &options) {
    args.insert(args.end(), options.begin(), options.end());
    // Captures by value, because the thread outlives this call and its locals.
    return Util::startThread([=] { Util::runConnectorMain(entry, args); });
  }
};

} // namespace Testing
