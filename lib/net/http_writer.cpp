// Building and sending a message.
#include "base/encode.h"
#include "base/strings.h"
#include "base/threads.h"
#include "net/http_auth.h"
#include "net/http_parser.h"
#include "net/socket.h"

namespace HTTP {
namespace {

constexpr std::pair<const char *, const char *> kCorsHeaders[] = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Credentials", "true"},
    {"Access-Control-Expose-Headers", "*"},
    {"Access-Control-Max-Age", "600"},
    {"Access-Control-Allow-Methods", "GET, POST, OPTIONS, HEAD"},
    {"Access-Control-Allow-Headers", "*"},
    {"Access-Control-Request-Method", "GET"},
    {"Access-Control-Request-Headers", "*"},
    {"Cache-Control", "no-cache, no-store, must-revalidate"},
    {"Pragma", "no-cache"},
    {"Expires", "0"}};

/// Escapes what would end the line, so that no text of a peer's choosing can start a header of its own.
void appendLine(std::string &out, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces)
    for (const char c : piece) {
      if (c == '\r' || c == '\n' || c == '\0')
        out += "%" + Encodings::Hex::chr(c);
      else
        out += c;
    }
  out += "\r\n";
}

} // namespace

void Parser::setCORSHeaders() {
  for (const auto &[name, value] : kCorsHeaders) headers[name] = value;
}

void Parser::auth(const std::string &user, const std::string &pass, const std::string &challenge,
                  const std::string &headerName) {
  if (const auto answer = answerChallenge(challenge, {user, pass, method, url, cnonce})) SetHeader(headerName, *answer);
}

void Parser::SetBody(std::string text) {
  body = std::move(text);
  SetHeader("Content-Length", body.size());
}

void Parser::repairProtocol() {
  if (protocol.size() < 5 || protocol[4] != '/') protocol = "HTTP/1.0";
}

void Parser::buildHead(std::string_view first, std::string_view second, std::string_view third, bool withZeroLength) {
  std::string head;
  appendLine(head, {first, " ", second, " ", third});
  for (const auto &[name, value] : headers)
    if (!name.empty() && !value.empty() && (withZeroLength || name != "Content-Length" || value != "0"))
      appendLine(head, {name, ": ", value});
  builder = std::move(head += "\r\n");
}

void Parser::buildResponseHead(const std::string &code, const std::string &message) {
  repairProtocol();
  buildHead(protocol, code, message, !answersHead && !statusForbidsBody(Util::leadingInteger(code)));
}

std::string &Parser::BuildRequest() {
  repairProtocol();
  if (reading.getChunks && reading.complete) {
    std::erase_if(headers, [](const auto &header) {
      return Util::equalsIgnoreCase(header.first, "Transfer-Encoding") ||
             Util::equalsIgnoreCase(header.first, "Content-Length");
    });
    SetHeader("Content-Length", body.size());
  }
  const bool withVars = url.find('?') == url.npos && !isFormPost();
  buildHead(method, Encodings::URL::encode(url, "/:=@[]") + (withVars ? allVars() : ""), protocol, true);
  return builder += body;
}

std::string &Parser::BuildResponse(const std::string &code, const std::string &message) {
  buildResponseHead(code, message);
  return builder += body;
}

void Parser::sendRequest(Socket::Connection &conn, const void *data, size_t size, bool buffered) {
  repairProtocol();
  if (size) SetHeader("Content-Length", size);
  buildHead(method, url, protocol, true);
  const auto content = size ? std::string_view(static_cast<const char *>(data), data ? size : 0) : body;
  if (buffered)
    conn.SendNow(builder += content);
  else
    conn.sendTogether({builder, content});
}

void Parser::SendResponse(const std::string &code, const std::string &message, Socket::Connection &conn) {
  buildResponseHead(code, message);
  conn.sendTogether({builder, body});
}

void Parser::sendContinue(Socket::Connection &conn) {
  if (reading.continued || !awaitsContinue()) return;
  reading.continued = true;
  conn.SendNow("HTTP/1.1 100 Continue\r\n\r\n");
}

void Parser::StartResponse(std::string code, std::string message, const Parser &request, Socket::Connection &conn,
                           bool bufferAll) {
  std::string requestProtocol = request.protocol;
  const bool chunked = !bufferAll && requestProtocol == "HTTP/1.1" && request.GetHeader("Connection") != "close";
  const bool head = answersHead || request.method == "HEAD";
  CleanPreserveHeaders();
  protocol = std::move(requestProtocol);
  answersHead = head;
  bufferChunks = bufferAll;
  if (chunked)
    useChunkedCoding();
  else if (!headers.contains("Content-Length"))
    SetHeader("Connection", "close");
  if (!bufferAll) SendResponse(code, message, conn);
  bufferedCode = std::move(code);
  bufferedMessage = std::move(message);
}

/// A length may not stand beside chunked coding, so one that is known is told as a range.
void Parser::useChunkedCoding() {
  sendingChunks = true;
  SetHeader("Transfer-Encoding", "chunked");
  const auto preset = headers.extract("Content-Length");
  if (const int64_t total = preset ? Util::leadingInteger(preset.mapped()) : 0; total > 0)
    headers.try_emplace("Content-Range", "bytes 0-" + std::to_string(total - 1) + "/" + std::to_string(total));
}

void Parser::Chunkify(const char *data, size_t size, Socket::Connection &conn) {
  if (sendingChunks) conn.setChunkedMode(true);
  if (bufferChunks)
    body += std::string_view(data, size);
  else
    conn.SendNow(data, size);
  if (size || sendingChunks) return;

  if (bufferChunks) {
    SetHeader("Content-Length", body.size());
    SendResponse(bufferedCode, bufferedMessage, conn);
  } else {
    conn.close();
  }
  Clean();
}

void Parser::Proxy(Socket::Connection &from, Socket::Connection &to) {
  if (!reading.getChunks && !reading.hasLength) return;
  Socket::Buffer &buffer = from.Received();
  const BodyCallback discard = [](const char *, size_t) {};
  const auto wantsMore = [&] { return !reading.complete && !failed() && (reading.getChunks || bodyBytesAhead()); };
  const bool wasHeaderOnly = std::exchange(headerOnly, false);
  while (to && wantsMore() && !hasNoBody() && !Util::stopRequested()) {
    if (wantsLine()) buffer.gatherLine();
    std::string_view rest = buffer.get();
    parse(rest, discard);
    const size_t passed = buffer.get().size() - rest.size();
    if (passed)
      to.SendNow(buffer.remove(passed));
    else if (!wantsMore() || !from.waitReadable(-1))
      break;
    else
      from.spool();
  }
  if (reading.getChunks && reading.complete) to.SendNow("0\r\n\r\n");
  headerOnly = wasHeaderOnly;
}

} // namespace HTTP
