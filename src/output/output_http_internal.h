// The HTTP front: the connector that owns the server's port.
//
// It answers the stream page, the stream information and the browser player's files itself. Its base class hands
// every other request to the connector whose URL pattern it matches.
#pragma once

#include "output/output_http.h"

namespace Vesk {

/// The scheme of the configured connector that listens on that port; empty when none does.
std::string getProtocolForPort(uint16_t port);

class OutHTTP : public HTTPOutput {
public:
  using HTTPOutput::HTTPOutput;
  static void init(Util::Config *config, JSON::Value &capa);
  static bool listenMode(Util::Config *config) { return config->getString("ip").empty(); }
  /// Publishes the settings that another connector passes on when it hands a connection back.
  static void prepareListener(const Util::Config &config);
  static size_t peerLimit(const Util::Config &config) { return config.getInteger("peerlimit"); }
  static int64_t sendStallMs(const Util::Config &config) { return config.getInteger("sendstall"); }

protected:
  void preHTTP() override {}
  void respondHTTP(const HTTP::Parser &request, bool headersOnly) override;
  void onFail(const std::string &message, bool critical = false) override;
  bool onFinish() override { return statusSocket; }

private:
  // Files and pages: output_http_internal.cpp

  void sendFile(const char *type, std::string_view contents);
  void sendAsset(const std::string &path, const char *type);
  void sendIcon() { sendAsset("/favicon.ico", "image/x-icon"); }
  void sendChallenge(const std::string &token);
  void sendSmil(const HTTP::Parser &request);
  void sendPlayerScript(const HTTP::Parser &request, bool isEmbed);
  void HTMLResponse(const HTTP::Parser &request);
  std::string publicBaseUrl(const HTTP::Parser &request) const;

  // The stream information: output_http_info.cpp

  void sendStreamInfo(const HTTP::Parser &request, bool headersOnly);
  /// False when the request is not for a websocket; otherwise it sends every change until the client leaves.
  bool websocketHandler(const HTTP::Parser &request);
  void pushStatus(const std::string &host, const std::string &agent, HTTP::Websocket &socket);
  /// May switch to a fallback stream, and describe that one.
  JSON::Value getStatusJSON(const std::string &host, const std::string &agent);
  void describeStream(JSON::Value &status, const std::string &host, const std::string &agent);
  JSON::Value errorObject(const std::string &message) const;
  std::string infoAssignment(const JSON::Value &value) const;

  /// While the information websocket runs, a failure is kept in `failMessage` instead of being answered.
  bool statusSocket = false;
  std::string failMessage;
  /// The stream that was asked for, when a fallback may take its place.
  std::string origStreamName;
  /// The public base URL that a proxy has named on this connection.
  std::string proxyBase;
  bool includeZeroMatches = false;
};

} // namespace Vesk
