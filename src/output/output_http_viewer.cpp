// Who is asking, and how they want the stream: address, session token and playback options.
#include "base/log.h"
#include "base/strings.h"
#include "ipc/page_names.h"
#include "net/url.h"
#include "output/escaping.h"
#include "output/output_http.h"
#include "ts/checksum.h"

#include <algorithm>

namespace Vesk {

namespace {

// Only these query variables are copied into targetOptions. Pacing variables such as "buffer" and
// "rate" are read separately in adoptRequestOptions.
constexpr const char *kTargetOptions[] = {
    "audio",    "video",   "meta",       "subtitle",     "start",      "stop",           "startunix",     "stopunix",
    "duration", "waitkey", "mintrackms", "mintrackkeys", "maxtrackms", "waittrackcount", "maxwaittrackms"};

// The local host is on the list even when the shared page cannot be opened.
std::deque<std::string> readTrustedProxies() {
  std::deque<std::string> entries;
  if (const IPC::sharedPage page(IPC::PageName::proxies, 0, false, false); page)
    Util::splitString(Util::RelAccX(page.mapped, false).getString("proxy_data"), ' ', entries);
  // Two spaces in a row leave an empty entry behind, which names no address to compare with.
  std::erase(entries, "");
  entries.push_front("localhost");
  return entries;
}

std::string tokenFromQuery(const HTTP::Parser &request) {
  // The first name with a non-empty value wins, in this order.
  for (const char *name : {"jwt", "tkn", "sid", "sessId"})
    if (!request.GetVar(name).empty()) return request.GetVar(name);
  return "";
}

std::string tokenFromCookies(const HTTP::Parser &request) {
  HTTP::Variables cookies;
  HTTP::parseVars(request.GetHeader("Cookie"), cookies, "; ");
  // A jwt cookie wins by being present, even if its value is empty.
  return cookies.contains("jwt") ? cookies["jwt"] : cookies["tkn"];
}

} // namespace

bool HTTPOutput::isTrustedProxy(const std::string &host) {
  // Read once per thread and then kept, so a later change to the list does not reach a thread that
  // has already used it.
  static thread_local const std::deque<std::string> trusted = readTrustedProxies();
  return std::ranges::any_of(Socket::getAddrs(host, 0), [](const Socket::Address &address) {
    return std::ranges::any_of(
        trusted, [&](const std::string &entry) { return Socket::isBinAddress(address.binForm(), entry); });
  });
}

void HTTPOutput::identifyClient() {
  // Cleared first, so that the address claimed in an earlier request does not stick to this one.
  proxiedHost.clear();
  proxiedBinHost.clear();
  const std::string &forwarded = parser.GetHeader("X-Forwarded-For");
  // Of a list such as "a, b" only "a" is taken. X-Real-IP counts only when X-Forwarded-For is
  // absent, not when it is empty.
  const std::string claimed =
      parser.hasHeader("X-Forwarded-For") ? forwarded.substr(0, forwarded.find(',')) : parser.GetHeader("X-Real-IP");
  if (claimed.empty()) return;
  // The base class's version is named explicitly, so that trust is decided by the connected peer
  // and not by the address being claimed.
  const std::string peer = Output::getConnectedHost();
  if (isTrustedProxy(peer)) {
    proxiedHost = claimed;
    // A claimed name that does not resolve is still kept as text, with the binary address left
    // empty.
    if (const auto addresses = Socket::getAddrs(claimed, 0); !addresses.empty())
      proxiedBinHost = addresses.front().binForm();
  } else if (claimed != peer) {
    VESK_LOG(Warn, "Host %s is attempting to act as a proxy for %s, but not trusted", peer.c_str(), claimed.c_str());
  }
}

void HTTPOutput::identifySession() {
  constexpr std::string_view kBearer = "Bearer ";
  const uint8_t mode = Comms::tknMode;
  // The query comes before the cookie, each only if the mode allows it. A bearer token in the
  // Authorization header replaces either, whatever the mode.
  sessionToken = mode & kTokenFromQuery ? tokenFromQuery(parser) : "";
  if (sessionToken.empty() && (mode & kTokenFromCookie)) sessionToken = tokenFromCookies(parser);
  if (const std::string &header = parser.GetHeader("Authorization");
      header.size() > kBearer.size() && header.starts_with(kBearer))
    sessionToken = header.substr(kBearer.size());
  if (sessionToken.empty() && mode >= kTokenInUris) {
    // Built from the user agent and process number, so the same client gets the same token again
    // for later requests in this process.
    const std::string seed = userAgent + std::to_string(Util::getPid());
    sessionToken = std::to_string(checksum::crc32(0, seed.data(), seed.size()));
    VESK_LOG(High, "Generated tkn '%s'", Util::kMasked);
  }
}

std::string HTTPOutput::tokenQuery() const {
  // Starts with a question mark, so it can only be added to a link that has no query yet.
  return !sessionToken.empty() && (Comms::tknMode & kTokenInUris) ? "?tkn=" + escapedForUrl(sessionToken) : "";
}

void HTTPOutput::adoptRequestOptions() {
  HTTP::URL url("http://" + parser.GetHeader("Host") + "/" + parser.getUrl() + parser.allVars());
  if (url.host.empty()) url.host = connection.getBoundAddress();
  if (url.port.empty() && config.hasOption("port")) url.port = config.getString("port");
  requestUrl = url.getUrl();
  // Without the header, the agent from an earlier request stays.
  if (parser.hasHeader("User-Agent")) userAgent = parser.GetHeader("User-Agent");

  // Each request of a kept-alive connection asks afresh: what an earlier one asked for does not hold for it.
  if (!defaultPacing) defaultPacing = Pacing{realTime, maxSkipAhead};
  // defaultPacing was filled on the first request, before any parameter below could alter these
  // two.
  realTime = defaultPacing->realTime;
  maxSkipAhead = defaultPacing->maxSkipAhead;
  targetOptions.clear();
  for (const char *name : kTargetOptions)
    if (!parser.GetVar(name).empty()) targetOptions[name] = parser.GetVar(name);
  // Seconds become milliseconds: 5 gives 5000, and a negative number gives 0. The upper limit
  // keeps the multiplication within 64 bits.
  if (const std::string &seconds = parser.GetVar("buffer"); !seconds.empty())
    maxSkipAhead = std::clamp<int64_t>(Util::leadingInteger(seconds), 0, INT32_MAX) * 1000;
  if (const std::string &rate = parser.GetVar("rate"); !rate.empty())
    realTime = pacingForRate(Util::leadingDouble(rate)).value_or(realTime);
  // Read after the query variable, so a usable header value overrides it. It is parsed as a whole
  // number, and a rate that pacingForRate rejects changes nothing.
  if (const std::string &rate = parser.GetHeader("X-Vesk-Rate"); !rate.empty())
    realTime = pacingForRate(static_cast<double>(Util::leadingInteger(rate))).value_or(realTime);
}

} // namespace Vesk
