#include "base/digest.h"
#include "base/encode.h"
#include "base/log.h"
#include "base/util.h"
#include "net/downloader.h"
#include "net/http_parser.h"
#include "net/socket.h"
#include "net/url.h"
#include "net/websocket.h"

namespace HTTP {
namespace {

constexpr const char *kVersion = "13";
constexpr uint32_t kSwitchingProtocols = 101;
constexpr size_t kKeySize = 16;

/// Why the request is no websocket upgrade; empty when it is one.
std::string objectionTo(const Parser &request) {
  const std::string connection = Util::lowerCased(request.GetHeader("Connection"));
  const std::string upgrade = Util::lowerCased(request.GetHeader("Upgrade"));
  const std::string &version = request.GetHeader("Sec-WebSocket-Version");
  if (connection.find("upgrade") == connection.npos) return "connection header incorrect (" + connection + ").";
  if (upgrade != "websocket") return "upgrade header incorrect (" + upgrade + ").";
  if (version != kVersion) return "version incorrect (" + version + ").";
  return request.GetHeader("Sec-WebSocket-Key").empty() ? "missing key!" : "";
}

bool requestUpgrade(Socket::Connection &conn, const URL &url, const std::map<std::string, std::string> *headers) {
  char nonce[kKeySize];
  Util::getRandomBytes(nonce, sizeof nonce);
  const std::string key = Encodings::Base64::encode({nonce, sizeof nonce});

  Downloader client;
  client.setSocket(&conn);
  client.setHeader("Connection", "Upgrade");
  client.setHeader("Upgrade", "websocket");
  client.setHeader("Sec-WebSocket-Version", kVersion);
  client.setHeader("Sec-WebSocket-Key", key);
  if (headers)
    for (const auto &[name, value] : *headers) client.setHeader(name, value);

  const bool switched = client.get(url) && client.getStatusCode() == kSwitchingProtocols;
  const std::string accept = client.getHeader("Sec-WebSocket-Accept"), expected = calculateKeyAccept(key);
  if (!switched || accept.empty()) {
    VESK_LOG(Fail, "Could not connect websocket to %s", url.getLogUrl().c_str());
    return false;
  }
  if (accept != expected) {
    VESK_LOG(Fail, "WebSocket handshake failure: expected accept parameter %s but received %s", expected.c_str(),
             accept.c_str());
    return false;
  }
  VESK_LOG(Medium, "Connected to websocket %s", url.getLogUrl().c_str());
  return true;
}

} // namespace

std::string calculateKeyAccept(const std::string &key) {
  return Encodings::Base64::encode(Secure::rawSha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").value_or(""));
}

Websocket::Websocket(Socket::Connection &conn, const URL &url, const std::map<std::string, std::string> *headers)
    : conn(conn), isClient(requestUpgrade(conn, url, headers)) {
  if (!isClient) hangUp();
}

Websocket::Websocket(Socket::Connection &conn, const Parser &request, Parser &response) : conn(conn) {
  if (const std::string objection = objectionTo(request); !objection.empty()) {
    VESK_LOG(Fail, "Could not negotiate websocket, %s", objection.c_str());
    hangUp();
    return;
  }
  response.SetHeader("Sec-WebSocket-Accept", calculateKeyAccept(request.GetHeader("Sec-WebSocket-Key")));
  response.SetHeader("Upgrade", "websocket");
  response.SetHeader("Connection", "Upgrade");
  response.SendResponse(std::to_string(kSwitchingProtocols), "Websocket away!", conn);
}

} // namespace HTTP
