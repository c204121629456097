// One HTTP/1.x or RTSP message, being read or being written.
#pragma once

#include "net/held_bytes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Socket {
class Connection;
}

namespace HTTP {

using Variables = std::map<std::string, std::string>;
using BodyCallback = std::function<void(const char *data, size_t length)>;

/// Adds the percent-decoded name=value pairs of `data` to `vars`.
void parseVars(const std::string &data, Variables &vars, const std::string &separator = "&", bool plusIsSpace = true);
/// The pairs as a query string; empty when there are none.
std::string argStr(const Variables &vars, bool questionMark = true);

class Parser {
public:
  /// What a peer can make us hold. A message beyond these fails.
  static constexpr size_t kMaxLine = 64 << 10;
  /// With the line that has not ended yet: 431 beyond.
  static constexpr size_t kMaxHead = 64 << 10;
  /// A request's unfinished head, or its form, holds this much on its own. Beyond it, it draws on `kMaxHeldHeads`,
  /// which it shares with every unfinished request and websocket message: 431 for a head and 413 for a form when that
  /// is spent. Ordinary heads fit, so a crowd of large ones never refuses them.
  static constexpr size_t kFreeHead = HeldBytes::kFree;
  static constexpr size_t kMaxHeldHeads = HeldBytes::kShared;
  static constexpr size_t kMaxHeaders = 1000;
  /// Of a response too, since the peer chooses which kind of message it sends. A callback takes any amount.
  static constexpr size_t kMaxCollectedBody = 64 << 20;
  static constexpr ptrdiff_t kMaxFormFields = 10000;
  /// The only body that a request read with `strictRequests` may bring: a form, whose fields become variables.
  static constexpr size_t kMaxFormBody = 64 << 10;

  /// The three parts of the first line. A request's `url` is decoded and has no query. A response that was read has
  /// its code in `url`, and its reason in `method` (RTSP: in `protocol`).
  std::string method = "GET";
  std::string url = "/";
  std::string protocol = "HTTP/1.1";
  std::string body;
  /// The Content-Length of the message being read.
  int64_t length = 0;
  /// Makes a message complete at the end of its headers. Survives `Clean`.
  bool headerOnly = false;
  /// The mode that `StartResponse` chose.
  bool bufferChunks = false;
  bool sendingChunks = false;
  /// Keeps "Content-Length: 0" out of the response, where it would be false. `StartResponse` sets it by itself.
  bool answersHead = false;
  /// Set by a server, whose peer may be any host. Requests are framed as RFC 9112 says, so that a proxy in front
  /// reads them alike, and no body but a small form is kept. An absolute-form target is read as its path, and its
  /// authority becomes the Host. A request that fails leaves the connection open, to be answered with `refusal()`
  /// and closed. Survives `Clean`.
  bool strictRequests = false;

  Parser();
  /// Makes ready for the next message.
  void Clean();
  void CleanPreserveHeaders();

  /// Consumes what `conn` has received, without reading from it; true once the message is complete. The body goes
  /// to `callback` when there is one. A message that fails closes the connection.
  bool Read(Socket::Connection &conn, const BodyCallback &callback = nullptr);
  bool Read(std::string &text) { return parse(text); }
  /// The same for a text, from which it erases what it consumes. A body that runs until the connection closes
  /// counts as complete at every call. The last size line of a chunked body is left, for the next message to skip.
  bool parse(std::string &text, const BodyCallback &callback = nullptr);
  bool parse(std::string_view &text, const BodyCallback &callback = nullptr);
  /// The message has a bad length or chunk size, or is beyond a limit.
  bool failed() const { return reading.failed; }
  /// The status that answers a request that failed, such as 400, or 413 for a body beyond what is kept.
  uint16_t refusal() const { return reading.refusal; }
  /// The reason phrase of that status.
  const char *refusalReason() const;
  bool headComplete() const { return reading.seenHeaders; }
  /// Only the end of the connection can end this body.
  bool runsUntilClose() const { return reading.untilClose; }
  /// How many of the next bytes are certain to be plain body bytes.
  uint64_t bodyBytesAhead() const;
  /// Of a body of known length.
  uint8_t getPercentage() const;

  /// By the exact name, or else ignoring case; empty when absent.
  const std::string &GetHeader(const std::string &name) const;
  bool hasHeader(const std::string &name) const;
  /// Whether the header's value is `value`, ignoring case.
  bool headerIs(const std::string &name, std::string_view value) const;
  /// An empty value keeps the header from being written.
  void SetHeader(std::string name, std::string value);
  void SetHeader(std::string name, int64_t value);
  void clearHeader(const std::string &name) { headers.erase(name); }
  /// Allows every origin, and forbids caching.
  void setCORSHeaders();
  /// Sets `headerName` to the Basic or Digest answer to `challenge`, for this request.
  void auth(const std::string &user, const std::string &pass, const std::string &challenge,
            const std::string &headerName = "Authorization");

  /// From the query, or from a form that was posted; empty when absent.
  const std::string &GetVar(const std::string &name) const;
  void SetVar(std::string name, std::string value);
  std::string allVars() const { return argStr(vars); }
  /// `url` up to its first "?".
  std::string getUrl() const { return url.substr(0, url.find('?')); }
  /// Removes spaces and tabs from both ends.
  static void Trim(std::string &text);

  /// Sets Content-Length too.
  void SetBody(std::string text);
  void SetBody(const char *data, size_t size) { SetBody(std::string(data, size)); }

  /// The built texts stay valid until the next one is built or sent. This one encodes `url` and adds the variables.
  std::string &BuildRequest();
  std::string &BuildResponse(const std::string &code, const std::string &message);
  std::string &BuildResponse() { return BuildResponse(method, url); }
  /// Sends `url` as it is. The body is `data`, or `body` when `size` is 0; a size without data only announces it.
  /// It is one write either way; `buffered` copies the body behind the head first.
  void sendRequest(Socket::Connection &conn, const void *data = nullptr, size_t size = 0, bool buffered = false);
  void SendRequest(Socket::Connection &conn, const std::string &text = "", bool buffered = false) {
    sendRequest(conn, text.data(), text.size(), buffered);
  }
  void SendResponse(const std::string &code, const std::string &message, Socket::Connection &conn);
  /// Sends "100 Continue" to a client that waits for it before it sends a body that will be taken, once for each
  /// request; nothing otherwise.
  void sendContinue(Socket::Connection &conn);

  /// Begins the answer to `request`, which may be this object, with the headers set so far. The body is chunked
  /// when the client allows it; with `bufferAll` nothing is sent until it ends.
  void StartResponse(std::string code, std::string message, const Parser &request, Socket::Connection &conn,
                     bool bufferAll = false);
  void StartResponse(const Parser &request, Socket::Connection &conn, bool bufferAll = false) {
    StartResponse("200", "OK", request, conn, bufferAll);
  }
  /// The next piece of that body. An empty one ends it, and closes the connection unless chunked or buffered.
  void Chunkify(const char *data, size_t size, Socket::Connection &conn);
  void Chunkify(std::string_view text, Socket::Connection &conn) { Chunkify(text.data(), text.size(), conn); }

  /// Passes the body of the message whose head was just read on to `to`, framed as it came.
  void Proxy(Socket::Connection &from, Socket::Connection &to);

private:
  struct Reading {
    bool seenReq = false;
    bool seenHeaders = false;
    bool isResponse = false;
    bool hasLength = false;
    bool getChunks = false;
    bool untilClose = false;
    bool complete = false;
    bool failed = false;
    bool continued = false;
    uint16_t refusal = 0;
    size_t headSize = 0;
    /// How much of an unfinished request line has been found clean.
    size_t lineChecked = 0;
    uint64_t received = 0;
    uint64_t chunkLeft = 0;
    /// Of an absolute-form target.
    std::string authority;
  };

  static bool statusForbidsBody(int64_t status) { return status / 100 == 1 || status == 204 || status == 304; }
  bool fail(const char *reason, uint16_t status = 400);
  bool wantsLine() const;
  std::optional<size_t> lineSize(std::string_view text);
  bool parseHead(std::string_view &text);
  void parseFirstLine(std::string_view line);
  void takeTarget(std::string_view target);
  void takeStrictLine(std::string_view line);
  void parseRequestLine(std::string_view line);
  void parseField(std::string_view line);
  bool screenUnfinishedLine(std::string_view text);
  void weighUnfinished(size_t pending);
  bool chooseFraming();
  bool checkHost();
  bool checkRequestFraming();
  bool hasNoBody() const;
  bool parseBody(std::string_view &text, const BodyCallback &callback);
  bool parseChunks(std::string_view &text, const BodyCallback &callback);
  bool takeBody(std::string_view &text, const BodyCallback &callback);
  bool isFormPost() const;
  bool awaitsContinue() const;
  void buildHead(std::string_view first, std::string_view second, std::string_view third, bool withZeroLength);
  void buildResponseHead(const std::string &code, const std::string &message);
  void repairProtocol();
  void useChunkedCoding();

  Reading reading;
  /// What an unfinished request draws on `kMaxHeldHeads`.
  HeldBytes held;
  std::map<std::string, std::string> headers;
  Variables vars;
  /// The client nonce of Digest authentication.
  std::string cnonce;
  std::string builder;
  /// The status that a buffered response will be sent with.
  std::string bufferedCode = "200";
  std::string bufferedMessage = "OK";
};

} // namespace HTTP
