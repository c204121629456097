// The main function of an output connector.
#pragma once

#include "base/log.h"
#include "connector/connection_threads.h"
#include "connector/handover.h"
#include "connector/peer_share.h"
#include "connector_main.h"
#include "stream/track_selection.h"

#include <csignal>
#include <mutex>

namespace Vesk {

template <typename Connector>
class OutputMain {
public:
  static int run(int argc, char **argv) { return connectorMain(argc, argv, Connector::init, serve, listenerOptions); }

private:
  static int serve(Util::Config &config, JSON::Value &capa) {
    Util::Config::binaryType = Util::Config::kOutput;
    if (const auto order = Util::parseTrackSortOrder(config.getString("default_track_sorting")))
      Util::defaultTrackSortOrder = *order;
    return Connector::listenMode(&config) ? listen(config, capa) : serveHandedOver(config, capa);
  }

  static int listen(Util::Config &config, const JSON::Value &capa) {
    Connector::prepareListener(config);
    const bool served = config.serveCallbackSocket([&](Socket::Connection &client, Socket::Server &) {
      // Each thread has copies of its own, since it may outlive the listener.
      const int pid = Util::startThread([client = std::move(client), config, capa = capa]() mutable {
        // Counted until the copies are gone too, so that their memory is returned with the rest.
        const Util::ConnectionThread counted;
        Socket::Connection connection = std::move(client);
        Util::Config options = std::move(config);
        listenerOptions = &options;
        // For the connection's whole life, in whichever connector.
        const Util::PeerShare share(connection.getBinHost(), Connector::peerLimit(options));
        connection.setSendStall(Connector::sendStallMs(options));
        {
          // A connector that the client is handed over to has capabilities of its own.
          JSON::Value capabilities = std::move(capa);
          Connector connector(connection, options, capabilities);
          if (!share.admitted()) connector.refuseAsBusy();
          connector.run();
        }
        while (Util::hasPendingReentry()) Util::threadedExecvReenter();
      });
      // A stop of all threads that came just before has missed this one.
      if (Util::stopRequested()) Util::stopThread(pid);
    });
    if (!served)
      Util::logExitReason("READ_START_FAILURE", "Cannot listen on port %s", config.getString("port").c_str());
    return served ? 0 : 1;
  }

  static int serveHandedOver(Util::Config &config, JSON::Value &capa) {
    static std::once_flag once;
    std::call_once(once, ignoreUserSignal);
    Socket::Connection client = Util::takeThreadConn();
    return Connector(client, config, capa).run();
  }

  /// A handler of the host's stays.
  static void ignoreUserSignal() {
    struct sigaction current {};
    if (::sigaction(SIGUSR1, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGUSR1, SIG_IGN);
  }

  /// On a connection's thread: a connection that comes back to this connector is served as its listener would.
  static inline thread_local const Util::Config *listenerOptions = nullptr;
};

} // namespace Vesk
