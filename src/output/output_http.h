// The base of every output that speaks HTTP.
//
// It reads the requests of a connection and answers those that are meant for this connector and this viewer. Any
// other request takes the connection with it to the right connector, which then runs on the same thread.
#pragma once

#include "connector/waiting_room.h"
#include "net/http_parser.h"
#include "net/websocket.h"
#include "output/http_request.h"
#include "output/output.h"

namespace Vesk {

/// The bits of `Comms::tknMode`.
enum TokenMode : uint8_t { kTokenFromQuery = 1, kTokenFromCookie = 2, kTokenInUris = 4, kTokenInCookie = 8 };

/// Empty for a variable that is not set.
std::string safenv(const char *name);

class HTTPOutput : public Output {
public:
  HTTPOutput(Socket::Connection &connection, Util::Config &config, JSON::Value &capa);
  ~HTTPOutput();
  static void init(Util::Config *config, JSON::Value &capa);
  /// Every request is answered with 503, and the connection ends.
  void refuseAsBusy() override { overShare = true; }

protected:
  // Requests and answers: output_http.cpp

  void requestHandler(bool readable) override;
  void onFail(const std::string &message, bool critical = false) override;
  bool onFinish() override;

  /// Runs while `parser` still holds the request.
  virtual void preHTTP() { selectDefaultTracks(); }
  virtual void onHTTP();
  /// This form only sets the common headers in `parser`. `headersOnly` holds for HEAD and OPTIONS.
  virtual void respondHTTP(const HTTP::Parser &request, bool headersOnly);
  virtual void onIdle() {}

  void setServerHeader() { parser.SetHeader("Server", std::string("VeskServer/") + Util::kVersion); }
  /// Starts `parser` afresh, with the Server and CORS headers.
  void resetAnswer();
  /// Sends the headers in `parser` with a whole body, which HEAD and OPTIONS do not get.
  void answer(const std::string &code, const std::string &reason, std::string body = "");
  /// Ends a body that was sent in pieces, and goes back to taking requests.
  void endStreamedAnswer();
  /// The next answer says "Connection: close", and the connection ends after it.
  void closeAfterAnswer() { keepAlive = false; }
  /// Only a client that keeps its connection is sent chunks.
  bool clientTakesChunks() const { return keepAlive; }

  /// The connector that must answer the request in `parser`; empty when there is none. Sets `requestedStream`.
  std::string getHandler();
  /// Hands the connection to that connector, whose name may come back with ".exe" appended.
  bool reConnector(std::string &connector);

  // Who is asking: output_http_viewer.cpp

  std::string getConnectedHost() override { return proxiedHost.empty() ? Output::getConnectedHost() : proxiedHost; }
  std::string getConnectedBinHost() override {
    return proxiedBinHost.empty() ? Output::getConnectedBinHost() : proxiedBinHost;
  }
  static bool isTrustedProxy(const std::string &host);
  /// "?tkn=" and the session token, where tokens travel in URIs; else empty.
  std::string tokenQuery() const;

  // Websockets, and the commands with which a player steers the output: output_http_commands.cpp

  virtual bool doesWebsockets() { return false; }
  virtual void preWebsocketConnect() {}
  virtual void onWebsocketConnect() {}
  /// For every message that is not a command.
  virtual void onWebsocketFrame() {}
  /// A connector that sets `externalCommandChannel` overrides this.
  virtual void onCommandSend(const std::string &text);

  /// A connector that takes commands calls this first, and sends nothing when it has emptied `currentPacket`.
  void sendNext() override;
  void initialSeek(bool dryRun = false) override;
  void atLivePoint() override;
  void atDeadPoint() override;

  /// Deals with every whole message that has arrived.
  void readMessages(HTTP::Websocket &socket, bool readable);
  bool handleWebsocketCommands();
  /// False for a command that is unknown or lacks what it needs.
  bool handleCommand(const JSON::Value &command);
  bool handleWebsocketSeek(const JSON::Value &command);
  bool possiblyReselectTracks(uint64_t seekTime);
  void handleWebsocketIdle();

  bool websocketCommands = false;
  /// Produces the events of the command protocol without a websocket.
  bool externalCommandChannel = false;
  /// The playback rate that was asked for; 0 is automatic.
  double targetRate = 0;
  /// The media time up to which the output runs unpaced; 0 for none.
  uint64_t fastForwardUntil = 0;
  /// Is dropped once a keyframe of its replacement goes out.
  size_t replacedVideoTrack = KXSC::kNoTrack;
  /// The viewer wants to stay at the live edge.
  bool livePoint = true;

  /// The client behind a trusted proxy.
  std::string proxiedHost, proxiedBinHost;
  /// The stream's name as the current request's path spells it.
  std::string requestedStream;
  /// The current request has had its answer.
  bool responded = false;
  /// The request being read, and then the answer being built.
  HTTP::Parser parser;
  std::unique_ptr<HTTP::Websocket> websocket;
  /// The period of `onIdle` in ms; 0 for never.
  uint32_t idleInterval = 0;
  uint64_t lastIdle = 0;
  /// In seconds, on the boot clock.
  uint64_t lastRequest;
  /// Held while the connection waits for its next request or message, and only then.
  Util::WaitingRoomSeat seat;

private:
  void readRequests(bool readable);
  void handleRequest();
  void refuseRequest();
  void answerBusy();
  bool belongsHere(const std::string &connector, const std::string &stream);
  void switchTo(std::string connector, const std::string &stream);
  void finishAnswer();

  void identifyClient();
  void identifySession();
  void adoptRequestOptions();

  void upgradeToWebsocket();
  bool commandsActive() const { return externalCommandChannel || (websocket && websocketCommands); }
  void sendEvent(const std::string &type, const std::string &member, JSON::Value value);
  void sendStopEvent();
  void reportPosition();
  JSON::Value rateField() const { return targetRate != 0 ? JSON::Value(targetRate) : "auto"; }
  void applyTargetRate();
  void resumeSending();
  void beginFastForward();
  void endFastForward(uint64_t time);
  void announceSpeed(JSON::Value previous, JSON::Value current, JSON::Value data = {});
  void setPaused(bool paused);
  void handlePlay(const JSON::Value &command);
  void handleTracks(const JSON::Value &command);
  void handleFastForward(const JSON::Value &command);
  bool handleSetSpeed(const JSON::Value &command);

  std::string requestMethod;
  /// How the connector paces what it sends when no request says otherwise, taken before its first request.
  struct Pacing {
    uint64_t realTime, maxSkipAhead;
  };
  std::optional<Pacing> defaultPacing;
  bool keepAlive = true;
  /// The request at hand came with the connection; passing it on once more could go round for ever.
  bool requestHandedOver = false;
  /// A request of this connection has been taken.
  bool servedBefore = false;
  bool overShare = false;
  /// The seat is held because the client has taken nothing of what is being sent.
  bool seatedWhileSending = false;
  /// A request was refused before its end, which the client may still be sending.
  bool refusedMidway = false;
};

} // namespace Vesk
