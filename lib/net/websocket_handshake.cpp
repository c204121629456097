/*
 * Carries out the opening HTTP exchange that turns a connection into a websocket, for either side.
 * As a client it sends a GET with a fresh random key, and takes the connection for a websocket
 * only when the answer has status 101 and the accept value computed from that key. As a server it
 * looks for an objection to the request first, and answers with that same computed value or with
 * an error. A failure on either side ends in `hangUp`, so a caller has to test the websocket
 * before sending frames.
 */
#include "base/digest.h"
#include "base/encode.h"
#include "base/log.h"
#include "base/util.h"
#include "net/downloader.h"
#include "net/http_parser.h"
#include "net/socket.h"
#include "net/url.h"
#include "net/websocket.h"

#include <algorithm>
#include <cctype>

namespace HTTP {
namespace {

constexpr const char *kVersion = "13";
constexpr uint32_t kSwitchingProtocols = 101;
constexpr size_t kKeySize = 16;

/// A nonce of 16 bytes in Base64: 22 digits of its alphabet and two of padding (RFC 6455).
bool isKey(std::string_view key) {
  // For 16 bytes, (16 + 2) / 3 gives 6 groups of four characters, so 24 in all. The length is
  // tested first, which keeps `key.end() - 2` inside the key when it is empty or short.
  return key.size() == 4 * ((kKeySize + 2) / 3) && key.ends_with("==") &&
         std::all_of(key.begin(), key.end() - 2,
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'; });
}

struct Objection {
  /// Empty when the request is a websocket upgrade.
  std::string why;
  /// The request asks for a version of the protocol other than ours, which the answer names.
  bool version = false;
};

Objection objectionTo(const Parser &request) {
  // Both values are compared in lower case. Connection may list several options, so "keep-alive,
  // Upgrade" passes, whereas Upgrade has to be "websocket" alone.
  const std::string connection = Util::lowerCased(request.GetHeader("Connection"));
  const std::string upgrade = Util::lowerCased(request.GetHeader("Upgrade"));
  const std::string &version = request.GetHeader("Sec-WebSocket-Version");
  // RFC 6455 upgrades a GET of HTTP/1.1 alone: a body, or a connection that ends with its answer, has no room for it.
  if (request.method != "GET" || request.protocol != "HTTP/1.1")
    return {"not a GET of HTTP/1.1 (" + request.method + " " + request.protocol + ")."};
  if (connection.find("upgrade") == connection.npos) return {"connection header incorrect (" + connection + ")."};
  if (upgrade != "websocket") return {"upgrade header incorrect (" + upgrade + ")."};
  // Tested after the method and both upgrade headers, so that the answer naming our version goes
  // only to a request that is otherwise an upgrade.
  if (version != kVersion) return {"version incorrect (" + version + ").", true};
  if (!isKey(request.GetHeader("Sec-WebSocket-Key"))) return {"no key of 16 bytes in Base64"};
  return {};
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
  // The right value shows that the peer read this very key and speaks the protocol, which a plain
  // or cached HTTP answer would not.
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

// The key is hashed as the text that was sent, not decoded first. The 20 raw bytes of the SHA-1
// digest, not their hex form, become 28 characters of Base64.
std::string calculateKeyAccept(const std::string &key) {
  return Encodings::Base64::encode(Secure::rawSha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").value_or(""));
}

// `isClient` doubles as the result of the handshake: it is true only after a successful one. The
// body does the hanging up because `held`, which `hangUp` uses, is constructed after `isClient`.
Websocket::Websocket(Socket::Connection &conn, const URL &url, const std::map<std::string, std::string> *headers)
    : conn(conn), isClient(requestUpgrade(conn, url, headers)) {
  if (!isClient) hangUp();
}

// `isClient` keeps its default of false, so this end sends its frames unmasked and insists on
// masked ones from the peer.
Websocket::Websocket(Socket::Connection &conn, const Parser &request, Parser &response) : conn(conn) {
  if (const Objection objection = objectionTo(request); !objection.why.empty()) {
    VESK_LOG(Fail, "Could not negotiate websocket, %s", objection.why.c_str());
    // The client learns why, and which version it may ask for instead (RFC 6455).
    if (objection.version) response.SetHeader("Sec-WebSocket-Version", kVersion);
    response.SetHeader("Connection", "close");
    response.SendResponse(objection.version ? "426" : "400", objection.version ? "Upgrade Required" : "Bad Request",
                          conn);
    hangUp();
    return;
  }
  response.SetHeader("Sec-WebSocket-Accept", calculateKeyAccept(request.GetHeader("Sec-WebSocket-Key")));
  response.SetHeader("Upgrade", "websocket");
  response.SetHeader("Connection", "Upgrade");
  response.SendResponse(std::to_string(kSwitchingProtocols), "Websocket away!", conn);
}

} // namespace HTTP
