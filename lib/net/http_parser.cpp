// Reading a message, and its headers and variables. Writing is in http_writer.cpp.
#include "net/http_parser.h"

#include "base/encode.h"
#include "base/immortal.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/timing.h"
#include "net/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <optional>

namespace HTTP {
namespace {

constexpr size_t npos = std::string::npos;
/// A length is only the peer's claim, so no more than this is set aside on its word.
constexpr int64_t kMaxReserve = 1 << 20;
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

/// The answers to a request that a strict parser refuses.
constexpr struct {
  uint16_t status;
  const char *reason;
} kRefusals[] = {
    {400, "Bad Request"},
    {411, "Length Required"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {431, "Request Header Fields Too Large"},
    {501, "Not Implemented"},
    {505, "HTTP Version Not Supported"},
};

const std::string &nothing() {
  struct Empty : std::string {};
  return Util::immortal<Empty>();
}

auto findHeader(const std::map<std::string, std::string> &headers, const std::string &name) {
  if (const auto exact = headers.find(name); exact != headers.end()) return exact;
  return std::ranges::find_if(headers, [&](const auto &header) { return Util::equalsIgnoreCase(header.first, name); });
}

/// The line of `size` bytes at the front of `text`, up to its first carriage return.
std::string_view frontLine(std::string_view text, size_t size) {
  text = text.substr(0, size);
  return text.substr(0, text.find('\r'));
}

bool isControl(unsigned char byte) { return byte < ' ' || byte == 0x7F; }

/// A table of the letters, the digits and `others`.
constexpr std::array<bool, 256> alphanumericsAnd(std::string_view others) {
  std::array<bool, 256> table{};
  for (const unsigned char byte : others) table[byte] = true;
  for (unsigned char digit = '0'; digit <= '9'; ++digit) table[digit] = true;
  for (unsigned char letter = 'a'; letter <= 'z'; ++letter) table[letter] = table[letter - 'a' + 'A'] = true;
  return table;
}

/// The characters of a token, which names a method or a header field (RFC 9110).
constexpr auto kTokenChars = alphanumericsAnd("!#$%&'*+-.^_`|~");

bool isToken(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](unsigned char byte) { return kTokenChars[byte]; });
}

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

/// "HTTP/", a digit, "." and a digit.
bool isHttpVersion(std::string_view text) {
  return text.size() == 8 && text.starts_with("HTTP/") && isDigit(text[5]) && text[6] == '.' && isDigit(text[7]);
}

/// What follows "http://" or "https://", in any case; nothing for a target with neither.
std::optional<std::string_view> afterHttpScheme(std::string_view target) {
  for (const std::string_view scheme : {"http://", "https://"})
    if (Util::equalsIgnoreCase(target.substr(0, scheme.size()), scheme)) return target.substr(scheme.size());
  return std::nullopt;
}

bool isHexDigit(char byte) { return isDigit(byte) || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'f'); }

/// The characters of a host name as RFC 3986 has them, which cover an IPv4 address too, beside its percent escapes:
/// letters, digits, "-._~" and "!$&'()*+;=". Its list also has ",", which is left out here: "a,b" is a list of hosts,
/// as many Host fields folded into one.
constexpr auto kHostNameChars = alphanumericsAnd("-._~!$&'()*+;=");

bool isHostName(std::string_view name) {
  for (size_t at = 0; at < name.size(); ++at) {
    if (name[at] != '%') {
      if (!kHostNameChars[static_cast<unsigned char>(name[at])]) return false;
    } else if (at + 2 >= name.size() || !isHexDigit(name[at + 1]) || !isHexDigit(name[at + 2])) {
      return false;
    } else {
      at += 2;
    }
  }
  return true;
}

/// What RFC 3986 allows between the brackets of a host: an IPv6 address, or "v", the version in hexadecimal, "." and
/// an address of that version.
bool isAddressLiteral(std::string_view literal) {
  if (literal.starts_with('v') || literal.starts_with('V')) {
    const size_t dot = literal.find('.');
    const std::string_view version = literal.substr(1, dot - 1), address = literal.substr(dot + 1);
    return dot != npos && !version.empty() && std::ranges::all_of(version, isHexDigit) && !address.empty() &&
           std::ranges::all_of(address,
                               [](unsigned char byte) { return byte == ':' || byte == ',' || kHostNameChars[byte]; });
  }
  in6_addr address;
  return inet_pton(AF_INET6, std::string(literal).c_str(), &address) == 1;
}

/// A host and an optional port, as a Host field or the authority of a target names them (RFC 9110, RFC 3986). A path, a
/// quote, a control byte or a space is part of no host, and would reach the addresses that a page or a playlist
/// builds from it.
bool isHostAndPort(std::string_view authority) {
  size_t hostEnd = authority.find(':');
  // A port of no host: an http URI has a host that is not empty (RFC 9110).
  if (hostEnd == 0) return false;
  if (authority.starts_with('[')) {
    hostEnd = authority.find(']');
    if (hostEnd == npos || !isAddressLiteral(authority.substr(1, hostEnd - 1))) return false;
    ++hostEnd;
  } else if (!isHostName(authority.substr(0, hostEnd))) {
    return false;
  }
  const std::string_view port = authority.substr(std::min(hostEnd, authority.size()));
  return port.empty() || (port.front() == ':' && std::ranges::all_of(port.substr(1), isDigit));
}

std::optional<uint64_t> chunkSize(std::string_view line) {
  const std::string_view digits = Util::trimmed(line.substr(0, line.find(';')));
  uint64_t size = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
  return error == std::errc() && end == digits.data() + digits.size() ? std::optional(size) : std::nullopt;
}

} // namespace

void parseVars(const std::string &data, Variables &vars, const std::string &separator, bool plusIsSpace) {
  for (size_t start = 0; start < data.size();) {
    const size_t end = separator.empty() ? data.size() : std::min(data.find(separator, start), data.size());
    const std::string_view pair = std::string_view(data).substr(start, end - start);
    start = end + separator.size();
    const std::string_view name = pair.substr(0, pair.find('='));
    if (name.empty()) continue;
    const std::string_view value = pair.substr(std::min(name.size() + 1, pair.size()));
    VESK_LOG(DontEven, "Found key:value pair '%s:%s'", std::string(name).c_str(),
             Util::maskSecrets("?" + std::string(pair)).ends_with(pair) ? std::string(value).c_str() : Util::kMasked);
    vars[Encodings::URL::decode(name, plusIsSpace)] = Encodings::URL::decode(value, plusIsSpace);
  }
}

std::string argStr(const Variables &vars, bool questionMark) {
  std::string text;
  for (const auto &[name, value] : vars) {
    if (name.empty()) continue;
    text += !text.empty() ? "&" : questionMark ? "?" : "";
    text += Encodings::URL::encode(name) + "=" + Encodings::URL::encode(value);
  }
  return text;
}

Parser::Parser() : cnonce(Util::formatString("%016" PRIx64, Util::bootMS())) {}

void Parser::Clean() {
  CleanPreserveHeaders();
  headers.clear();
}

void Parser::CleanPreserveHeaders() {
  reading = {};
  held.hold(0);
  sendingChunks = bufferChunks = answersHead = false;
  length = 0;
  method = "GET";
  url = "/";
  protocol = "HTTP/1.1";
  body.clear();
  vars.clear();
}

bool Parser::Read(Socket::Connection &conn, const BodyCallback &callback) {
  Socket::Buffer &buffer = conn.Received();
  while (buffer.size() && !failed()) {
    if (wantsLine() && !buffer.gatherLine() && buffer.get().find('\n') == npos && buffer.get().size() <= kMaxLine) {
      screenUnfinishedLine(buffer.get());
      break;
    }
    if (parse(buffer.get(), callback) && !runsUntilClose()) {
      held.hold(0);
      return true;
    }
  }
  if (!failed()) weighUnfinished(buffer.bytes(kMaxHead + 1));
  if (!failed()) return runsUntilClose() && !conn;
  // What follows a message that failed cannot be framed, so none of it is kept.
  buffer.clear();
  held.hold(0);
  if (!strictRequests) conn.close();
  return false;
}

/// A head is bounded with the line that it has not ended yet, which `pending` bytes hold. A request's form, which its
/// client may send as slowly as it likes, draws on the same share with what of it has come.
void Parser::weighUnfinished(size_t pending) {
  if (headComplete()) {
    // Only a strict parser draws on the share.
    if (strictRequests && !held.hold(body.size() + pending)) fail("unfinished requests hold too much together", 413);
    return;
  }
  const size_t head = reading.headSize + pending;
  if (head > kMaxHead) return (void)fail("head too large", 431);
  if (strictRequests && !held.hold(head)) fail("unfinished heads hold too much together", 431);
}

bool Parser::parse(std::string &text, const BodyCallback &callback) {
  std::string_view rest = text;
  const bool done = parse(rest, callback);
  text.erase(0, text.size() - rest.size());
  return done;
}

bool Parser::parse(std::string_view &text, const BodyCallback &callback) {
  if (failed()) return false;
  if (text.empty()) return runsUntilClose();
  if (!headComplete() && !parseHead(text)) return false;
  if (headerOnly || reading.complete || hasNoBody()) return true;
  return parseBody(text, callback);
}

bool Parser::fail(const char *reason, uint16_t status) {
  VESK_LOG(Warn, "Refusing HTTP message: %s", reason);
  reading.failed = true;
  reading.refusal = status;
  return false;
}

bool Parser::wantsLine() const { return !headComplete() || (reading.getChunks && !reading.chunkLeft && !headerOnly); }

/// The size, without its line feed, of the line at the front of `text`; nothing while it is unfinished.
std::optional<size_t> Parser::lineSize(std::string_view text) {
  const size_t size = text.find('\n');
  if (std::min(size, text.size()) > kMaxLine && screenUnfinishedLine(text.substr(0, kMaxLine)))
    fail("line too long", !reading.seenReq ? 414 : headComplete() ? 400 : 431);
  return size == npos || failed() ? std::nullopt : std::optional(size);
}

bool Parser::parseHead(std::string_view &text) {
  while (const auto size = lineSize(text)) {
    const std::string_view whole = text.substr(0, *size);
    text.remove_prefix(*size + 1);
    reading.headSize += *size + 1;
    reading.lineChecked = 0;
    if (reading.headSize > kMaxHead || headers.size() > kMaxHeaders) return fail("head too large", 431);
    // A strict line ends in a line feed, or a carriage return and a line feed; a carriage return elsewhere is
    // one that a proxy may take for a line end.
    const std::string_view line =
        strictRequests ? whole.substr(0, whole.size() - whole.ends_with('\r')) : frontLine(whole, *size);
    if (reading.seenReq && line.empty()) return chooseFraming();
    if (strictRequests)
      takeStrictLine(line);
    else if (!reading.seenReq)
      parseFirstLine(line);
    else if (const size_t colon = line.find(':'); colon != npos)
      SetHeader(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    if (failed()) return false;
  }
  if (!failed()) screenUnfinishedLine(text);
  return false;
}

/// RFC 9112 lets a server skip empty lines before the request line, and nothing else.
void Parser::takeStrictLine(std::string_view line) {
  if (reading.seenReq)
    parseField(line);
  else if (!line.empty())
    parseRequestLine(line);
}

/// A line without two spaces is skipped.
void Parser::parseFirstLine(std::string_view line) {
  const size_t first = line.find(' ');
  if (first == npos) return;
  const bool statusLine = line.starts_with("HTTP");
  (statusLine ? protocol : method) = line.substr(0, first);
  const size_t second = line.find(' ', first + 1);
  if (second == npos) return;
  (statusLine ? method : protocol) = line.substr(second + 1);

  takeTarget(line.substr(first + 1, second - first - 1));
  reading.seenReq = true;
  reading.isResponse = statusLine || line.starts_with("RTSP");
}

void Parser::takeTarget(std::string_view target) {
  const size_t query = target.find('?');
  if (query != npos) parseVars(std::string(target.substr(query + 1)), vars);
  url = Encodings::URL::decode(target.substr(0, query));
}

/// A method, a space, a target, a space and an HTTP/1 version, with nothing more.
void Parser::parseRequestLine(std::string_view line) {
  if (std::ranges::any_of(line, isControl)) return (void)fail("control byte in the request line");
  const size_t first = line.find(' ');
  const size_t second = first == npos ? npos : line.find(' ', first + 1);
  const std::string_view version = second == npos ? "" : line.substr(second + 1);
  if (!isToken(line.substr(0, first)) || second == first + 1 || !isHttpVersion(version))
    return (void)fail("bad request line");
  if (version[5] != '1') return (void)fail("HTTP version", 505);
  method = line.substr(0, first);
  protocol = version;
  std::string_view target = line.substr(first + 1, second - first - 1);
  // RFC 9112 has a server take the absolute form too. Its authority names the host; RFC 9110 has user info in it
  // taken for an error, and an empty one refused.
  if (const auto rest = afterHttpScheme(target)) {
    const std::string_view authority = rest->substr(0, rest->find_first_of("/?"));
    if (authority.empty() || !isHostAndPort(authority)) return (void)fail("bad authority in the target");
    reading.authority = authority;
    target = rest->substr(authority.size());
  }
  takeTarget(target);
  if (url.empty()) url = "/";
  reading.seenReq = true;
}

/// A token, a colon and a value that holds neither a zero byte nor a carriage return.
void Parser::parseField(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == npos || !isToken(line.substr(0, colon))) return (void)fail("bad header line");
  const std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
  if (value.find_first_of(std::string_view("\0\r", 2)) != npos) return (void)fail("bad header value");
  // A second one is how a request is made to end where a proxy in front would not end it, or to be meant for
  // another host than the one that the proxy chose.
  for (const char *single : {"Content-Length", "Transfer-Encoding", "Host"})
    if (Util::equalsIgnoreCase(name, single) && hasHeader(single)) return (void)fail("repeated header");
  // RFC 6455 has each of these once in a request, where a second would leave the upgrade to whichever one wins.
  for (const char *single : {"Sec-WebSocket-Key", "Sec-WebSocket-Version"})
    if (!reading.isResponse && Util::equalsIgnoreCase(name, single) && hasHeader(single))
      return (void)fail("repeated header");
  SetHeader(std::string(name), std::string(value));
}

/// A request line that is still arriving may already show that it is none, as the bytes of another protocol do.
bool Parser::screenUnfinishedLine(std::string_view text) {
  if (!strictRequests || reading.seenReq) return true;
  // A carriage return at the end may yet be followed by the line feed.
  const size_t checked = std::min(reading.lineChecked, text.size()), clean = text.size() - text.ends_with('\r');
  if (std::any_of(text.begin() + checked, text.begin() + clean, isControl)) return fail("no request line");
  reading.lineChecked = clean;
  return true;
}

bool Parser::chooseFraming() {
  reading.seenHeaders = true;
  reading.getChunks = headerIs("Transfer-Encoding", "chunked");
  const std::string &announced = GetHeader("Content-Length");
  reading.hasLength = !announced.empty();
  if (strictRequests && !(checkHost() && checkRequestFraming())) return false;
  const int64_t number = Util::leadingInteger(announced);
  if (number < 0 || number == INT64_MAX) return fail("bad Content-Length");
  length = number;
  return true;
}

/// RFC 9112 asks for exactly one Host from HTTP/1.1 on, and has the authority of an absolute-form target take its
/// place.
bool Parser::checkHost() {
  const auto field = findHeader(headers, "Host");
  if (field == headers.end() ? protocol != "HTTP/1.0" : !isHostAndPort(field->second)) return fail("no single Host");
  if (reading.authority.empty()) return true;
  if (field != headers.end()) headers.erase(field);
  headers["Host"] = std::move(reading.authority);
  return true;
}

/// One way to find where the request ends, and a body only where one is taken: a form, with its length, and small.
bool Parser::checkRequestFraming() {
  const bool coded = hasHeader("Transfer-Encoding"), counted = hasHeader("Content-Length");
  if (coded && !reading.getChunks) return fail("unknown transfer coding", 501);
  if (coded && (counted || protocol == "HTTP/1.0")) return fail("ambiguous framing");
  const std::string &announced = GetHeader("Content-Length");
  if (counted && (announced.empty() || !std::ranges::all_of(announced, isDigit))) return fail("bad Content-Length");
  const int64_t size = Util::leadingInteger(announced);
  if (!coded && !size) return true;
  if (!isFormPost()) return fail("a body where none is taken", 413);
  if (coded) return fail("a form without its length", 411);
  return size <= static_cast<int64_t>(kMaxFormBody) || fail("form too large", 413);
}

bool Parser::hasNoBody() const {
  const int64_t status = reading.isResponse ? Util::leadingInteger(url) : 0;
  if (statusForbidsBody(status)) return true;
  if (reading.hasLength || reading.getChunks) return false;
  return !status || method.starts_with("RTSP");
}

uint64_t Parser::bodyBytesAhead() const {
  if (!headComplete() || headerOnly || reading.complete || failed() || hasNoBody()) return 0;
  if (reading.getChunks) return reading.chunkLeft;
  return reading.hasLength ? length - reading.received : UINT64_MAX;
}

bool Parser::parseBody(std::string_view &text, const BodyCallback &callback) {
  if (reading.getChunks) return parseChunks(text, callback);
  if (!callback && body.empty()) body.reserve(std::min(length, kMaxReserve));
  if (!takeBody(text, callback)) return false;
  if (!reading.hasLength) return reading.untilClose = true;
  if (bodyBytesAhead()) return false;
  if (isFormPost()) {
    // A field of a few bytes takes a hundred once it is stored.
    if (std::ranges::count(body, '&') >= kMaxFormFields) return fail("too many form fields");
    parseVars(body, vars);
  }
  return reading.complete = true;
}

bool Parser::parseChunks(std::string_view &text, const BodyCallback &callback) {
  while (takeBody(text, callback)) {
    const auto size = lineSize(text);
    if (!size) break;
    if (const std::string_view line = frontLine(text, *size); !line.empty()) {
      const auto chunk = chunkSize(line);
      if (!chunk) return fail("bad chunk size");
      if (!*chunk) return reading.complete = true;
      reading.chunkLeft = *chunk;
    }
    text.remove_prefix(*size + 1);
  }
  return false;
}

/// Takes the body bytes at the front of `text`; false when the message has failed.
bool Parser::takeBody(std::string_view &text, const BodyCallback &callback) {
  const uint64_t ahead = bodyBytesAhead();
  // A request is refused on its word. Whoever reads a response may bring a callback once the head is in.
  const uint64_t expected = reading.isResponse ? std::min<uint64_t>(ahead, text.size()) : ahead;
  const size_t limit = strictRequests ? kMaxFormBody : kMaxCollectedBody;
  if (!callback && expected > limit - std::min(body.size(), limit)) return fail("body too large", 413);
  const std::string_view bytes = text.substr(0, ahead);
  text.remove_prefix(bytes.size());
  if (reading.getChunks)
    reading.chunkLeft -= bytes.size();
  else
    reading.received += bytes.size();
  if (!callback)
    body += bytes;
  else if (!bytes.empty())
    callback(bytes.data(), bytes.size());
  return true;
}

bool Parser::isFormPost() const {
  if (method != "POST") return false;
  const std::string_view type = GetHeader("Content-Type");
  // A server compares the media type alone, ignoring case, as RFC 9110 asks: browsers add a charset to it.
  if (strictRequests) return Util::equalsIgnoreCase(Util::trimmed(type.substr(0, type.find(';'))), kFormType);
  return type == kFormType;
}

/// RFC 9110 has a client that sent "Expect: 100-continue" wait for the answer before it sends the body, and a server
/// ignore that expectation of an HTTP/1.0 client.
bool Parser::awaitsContinue() const {
  return !reading.isResponse && headComplete() && reading.hasLength && !reading.received && bodyBytesAhead() &&
         protocol != "HTTP/1.0" && headerIs("Expect", "100-continue");
}

const char *Parser::refusalReason() const {
  for (const auto &[status, reason] : kRefusals)
    if (status == reading.refusal) return reason;
  return "Bad Request";
}

uint8_t Parser::getPercentage() const { return headComplete() && length > 0 ? reading.received * 100 / length : 0; }

const std::string &Parser::GetHeader(const std::string &name) const {
  const auto found = findHeader(headers, name);
  return found == headers.end() ? nothing() : found->second;
}

bool Parser::hasHeader(const std::string &name) const { return findHeader(headers, name) != headers.end(); }

bool Parser::headerIs(const std::string &name, std::string_view value) const {
  return Util::equalsIgnoreCase(GetHeader(name), value);
}

void Parser::SetHeader(std::string name, std::string value) {
  Trim(name);
  Trim(value);
  headers[std::move(name)] = std::move(value);
}

void Parser::SetHeader(std::string name, int64_t value) { SetHeader(std::move(name), std::to_string(value)); }

const std::string &Parser::GetVar(const std::string &name) const {
  const auto found = vars.find(name);
  return found == vars.end() ? nothing() : found->second;
}

void Parser::SetVar(std::string name, std::string value) {
  Trim(name);
  Trim(value);
  if (!name.empty()) vars[std::move(name)] = std::move(value);
}

void Parser::Trim(std::string &text) {
  text.erase(text.find_last_not_of(" \t") + 1);
  text.erase(0, text.find_first_not_of(" \t"));
}

} // namespace HTTP
