// What all requests of the client share, and HEAD. See also downloader_get.cpp and downloader_upload.cpp.
#include "net/downloader.h"

#include "base/environment.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/threads.h"
#include "base/timing.h"
#include "base/version.h"

namespace HTTP {
namespace {

constexpr size_t kProgressBytes = 25600;
/// How often a waiting transfer looks at the clock and calls its progress callback.
constexpr int64_t kTickMs = 25;

bool usesTLS(const URL &url) { return url.protocol == "https" || url.protocol == "wss"; }

bool hasCredentials(const URL &url) { return !url.user.empty() || !url.pass.empty(); }

/// Keeps the response's challenge, and tells whether `credentials` can answer it.
bool takeChallenge(const Parser &response, bool proxy, std::string &challenge, const URL &credentials) {
  const char *header = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
  const char *subject = proxy ? "Proxy authentication" : "Authentication";
  if (response.hasHeader(header)) challenge = response.GetHeader(header);
  if (challenge.empty()) {
    VESK_LOG(Fail, "%s required but no %s header present", subject, header);
    return false;
  }
  if (!hasCredentials(credentials)) {
    VESK_LOG(Fail, "%s required but not included in URL", subject);
    return false;
  }
  VESK_LOG(Info, "Authenticating%s...", proxy ? " proxy" : "");
  return true;
}

} // namespace

bool sharesCredentials(const URL &owner, const URL &target) {
  return Util::equalsIgnoreCase(owner.host, target.host) && (usesTLS(target) || !usesTLS(owner));
}

Downloader::StallWatch::StallWatch() : markMs(Util::bootMS()), reportMs(markMs) {}

void Downloader::StallWatch::count(size_t bytes) {
  if ((sinceMark += bytes) <= kProgressBytes) return;
  markMs = Util::bootMS();
  sinceMark = 0;
}

bool Downloader::StallWatch::stalled(uint32_t timeoutSeconds) const {
  return Util::bootMS() >= markMs + timeoutSeconds * uint64_t{1000};
}

bool Downloader::StallWatch::reportDue() {
  const uint64_t now = Util::bootMS();
  if (now < reportMs + 1000) return false;
  reportMs = now;
  return true;
}

Downloader::Downloader() {
  const std::string proxy = Util::getEnv("http_proxy").value_or("");
  if (proxy.empty()) return;
  proxied = true;
  proxyUrl = proxy;
  VESK_LOG(Medium, "Proxying through %s", proxyUrl.getLogUrl().c_str());
}

Downloader::~Downloader() {
  resetEventVars();
  conn.close(0);
}

/// Ends whatever was running.
void Downloader::beginOperation() {
  ++*generation;
  transfer.running = false;
  extraHeaders.erase("Range");
}

void Downloader::clean() {
  beginOperation();
  resetEventVars();
  blockingConnect = parser.headerOnly = false;
  parser.Clean();
  conn.close(0);
  conn.Received().clear();
  extraHeaders.clear();
}

std::string Downloader::getCookie() const {
  const auto cookie = extraHeaders.find("Cookie");
  return cookie == extraHeaders.end() ? "" : cookie->second.value;
}

uint32_t Downloader::getStatusCode() const {
  const int64_t code = Util::leadingInteger(parser.url);
  return code > 0 && code <= UINT32_MAX ? code : 0;
}

bool Downloader::acceptsRanges() const {
  return !parser.GetHeader("Accept-Ranges").empty() && !parser.headerIs("Accept-Ranges", "none");
}

bool Downloader::canRequest(const URL &url) {
  if (url.host.empty()) return false;
  if (usesTLS(url) || url.protocol == "http" || url.protocol == "ws") return true;
  VESK_LOG(Fail, "Protocol not supported: %s", url.protocol.c_str());
  return false;
}

void Downloader::connectTo(const URL &endpoint, bool withTLS, Socket::Connection &connection) {
  // Between two exchanges, a connection only turns readable because the server has given it up.
  const bool reusable = connection && !answerPending && endpoint.host == connectedHost &&
                        endpoint.getPort() == connectedPort && withTLS == connIsTLS && !connection.waitReadable(0);
  connection.Received().clear();
  if (reusable) return;
  connection.close(0);
  connectedHost = endpoint.host;
  connectedPort = endpoint.getPort();
  connIsTLS = withTLS;
  answerPending = false;
  connection.open(connectedHost, connectedPort, !blockingConnect, withTLS);
}

void Downloader::prepareRequest(const URL &url, const std::string &method, Socket::Connection &connection) {
  if (!canRequest(url)) return;
  parser.Clean();
  const bool viaProxy = proxied && !usesTLS(url);
  connectTo(viaProxy ? proxyUrl : url, usesTLS(url), connection);
  if (!connection) {
    parser.method = connection.getError();
    return;
  }
  if (!method.empty()) parser.method = method;
  parser.url = viaProxy ? url.getProxyUrl() : url.getRequestTarget();
  parser.SetHeader("Host", url.getBracketedHost() + (url.port.empty() ? "" : ":" + url.port));
  const bool ownKind = url.host.find("veskserver") != std::string::npos;
  parser.SetHeader("User-Agent", std::string(ownKind ? "VeskServer" : "VeskServer/") + Util::kVersion);
  parser.SetHeader("X-Version", Util::kVersion);
  parser.SetHeader("Accept", "*/*");
  if (!wwwAuthenticate.empty() && hasCredentials(url)) parser.auth(url.user, url.pass, wwwAuthenticate);
  if (viaProxy && !proxyAuthenticate.empty() && hasCredentials(proxyUrl))
    parser.auth(proxyUrl.user, proxyUrl.pass, proxyAuthenticate, "Proxy-Authorization");
  if (beforeRequest) beforeRequest(url, parser.method);
  addExtraHeaders(url);
  currentUrl = url;
}

void Downloader::addExtraHeaders(const URL &url) {
  for (auto &[name, header] : extraHeaders) {
    if (!header.owner && (Util::equalsIgnoreCase(name, "Authorization") || Util::equalsIgnoreCase(name, "Cookie")))
      header.owner = url;
    if (!header.owner || sharesCredentials(*header.owner, url)) parser.SetHeader(name, header.value);
  }
}

/// Sends a request's head, and makes the parser ready for the answer.
void Downloader::sendHead(const URL &url, const std::string &method, size_t announcedLength) {
  prepareRequest(url, method, getSocket());
  stallWatch = {};
  if (!getSocket()) return;
  parser.sendRequest(getSocket(), nullptr, announcedLength);
  parser.Clean();
  parser.headerOnly = method == "HEAD";
  answerPending = true;
}

/// Parses what has been received, past any interim response; true when the response is complete.
bool Downloader::readResponse(const BodyCallback &callback) {
  while (parser.Read(getSocket(), callback)) {
    // A body that ends with its connection is only whole when that ended in order.
    if (parser.runsUntilClose() && !getSocket().getError().empty()) return false;
    if (getStatusCode() / 100 != 1 || getStatusCode() == 101) return true;
    std::string kept = std::move(parser.body);
    parser.Clean();
    parser.body = std::move(kept);
  }
  return false;
}

/// After a complete response: frees the connection for the next request, unless the server will not take one.
void Downloader::releaseConnection() {
  answerPending = parser.headerOnly = false;
  if (getStatusCode() != 101 && (parser.protocol == "HTTP/1.0" || parser.headerIs("Connection", "close")))
    getSocket().close(0);
}

/// One read into the receive buffer that never waits; gives the number of bytes.
size_t Downloader::receiveBuffered() {
  Socket::Connection &connection = getSocket();
  if (connection.sendingBlocked(1)) connection.send(nullptr, 0);
  const uint64_t before = connection.dataDown();
  connection.iread(connection.Received(), MSG_DONTWAIT);
  return connection.dataDown() - before;
}

void Downloader::waitForData() const { getSocket().waitReadable(kTickMs); }

/// Asks the progress callback, when it is due. With `Abandoned` the client may be gone.
Downloader::Wait Downloader::checkProgress(size_t arrived) {
  stallWatch.count(arrived);
  if (Util::stopRequested()) return Wait::Stopped;
  if (!progressCallback || (arrived && !stallWatch.reportDue())) return Wait::Going;
  const Ticket ticket(*this);
  const bool goOn = std::function(progressCallback)();
  if (!ticket.valid()) return Wait::Abandoned;
  return goOn ? Wait::Going : arrived ? Wait::AbortedMidway : Wait::Aborted;
}

bool Downloader::hasStalled() const { return stallWatch.stalled(dataTimeout) && !getSocket().waitReadable(0); }

Downloader::Wait Downloader::awaitResponse(uint64_t *firstByteMicros) {
  stallWatch = {};
  while (true) {
    waitForData();
    const size_t arrived = receiveBuffered();
    if (arrived && firstByteMicros && !*firstByteMicros) *firstByteMicros = Util::getMicros();
    if (readResponse(nullptr)) {
      releaseConnection();
      return Wait::Answered;
    }
    if (!getSocket()) return Wait::Lost;
    if (const Wait verdict = checkProgress(arrived); verdict != Wait::Going) return verdict;
    if (hasStalled()) return Wait::TimedOut;
  }
}

bool Downloader::shouldContinue() {
  if (const std::string &cookie = parser.GetHeader("Set-Cookie"); parser.hasHeader("Set-Cookie"))
    extraHeaders["Cookie"] = {cookie.substr(0, cookie.find(';')), currentUrl};
  return asksFollowUp();
}

bool Downloader::asksFollowUp() const {
  const uint32_t status = getStatusCode();
  return status == 401 || status == 407 || status / 100 == 3;
}

bool Downloader::canContinue(const URL &url) {
  if (getStatusCode() == 401) return takeChallenge(parser, false, wwwAuthenticate, url);
  if (getStatusCode() == 407) return takeChallenge(parser, true, proxyAuthenticate, proxyUrl);
  const std::string &location = parser.GetHeader("Location");
  if (getStatusCode() / 100 != 3 || location.empty()) return false;
  VESK_LOG(Info, "Following redirect to %s", Util::maskSecrets(location).c_str());
  return true;
}

/// Where the request that the response asks for goes, when it can be made.
std::optional<URL> Downloader::followUp(const URL &url, uint8_t depth) {
  if (!depth) VESK_LOG(Fail, "Maximum recursion depth reached");
  if (!depth || !canContinue(url)) return std::nullopt;
  URL next = getStatusCode() / 100 == 3 ? url.link(parser.GetHeader("Location")) : url;
  return canRequest(next) ? std::optional(std::move(next)) : std::nullopt;
}

bool Downloader::head(const URL &target, uint8_t depth) {
  if (!canRequest(target)) return false;
  const URL url = target;
  const std::string shown = url.getLogUrl();
  beginOperation();
  for (uint32_t attempt = 1; attempt <= retryCount; ++attempt) {
    VESK_LOG(Medium, "Retrieving %s (%u/%u)", shown.c_str(), attempt, retryCount);
    setHeader("X-Attempt", std::to_string(attempt));
    sendHead(url, "HEAD");
    if (!getSocket()) {
      VESK_LOG(Fail, "Could not retrieve %s: %s", shown.c_str(), getSocket().getError().c_str());
      return false;
    }
    switch (awaitResponse()) {
    case Wait::Answered: return concludeHead(url, depth);
    case Wait::Abandoned: return false;
    case Wait::TimedOut:
      VESK_LOG(Fail, "Timeout while retrieving %s (%u/%u)", shown.c_str(), attempt, retryCount);
      break;
    case Wait::Lost:
      VESK_LOG_AT(attempt == 1 ? Util::LogLevel::Medium : Util::LogLevel::Info,
                  "Lost connection while retrieving %s (%u/%u)", shown.c_str(), attempt, retryCount);
      break;
    case Wait::Stopped: clean(); return false;
    default:
      VESK_LOG(Warn, "Download aborted by callback");
      clean();
      return false;
    }
    getSocket().close(0);
    if (!Util::sleepUnlessStopped(kRetryPauseMs)) break;
  }
  VESK_LOG(Fail, "Could not retrieve %s", shown.c_str());
  return false;
}

bool Downloader::concludeHead(const URL &url, uint8_t depth) {
  if (!getStatusCode()) {
    clean();
    return false;
  }
  if (!shouldContinue()) return true;
  const auto next = followUp(url, depth);
  return next && head(*next, depth - 1);
}

} // namespace HTTP
