#include "net/url.h"

#include "base/encode.h"
#include "base/log.h"
#include "base/strings.h"

#include <algorithm>
#include <climits>
#include <unistd.h>
#include <utility>

namespace HTTP {
namespace {

constexpr size_t npos = std::string::npos;

constexpr std::pair<std::string_view, uint16_t> kDefaultPorts[] = {{"http", 80},   {"https", 443}, {"ws", 80},
                                                                   {"wss", 443},   {"rtmp", 1935}, {"rtmps", 443},
                                                                   {"kxsc", 4200}, {"rtsp", 554}};

bool is_numeric(std::string_view text) { return text.find_first_not_of("0123456789") == npos; }

std::string decoded(const std::string &text) { return Encodings::URL::decode(text, false); }

/// Cuts `text` at the first `mark` and gives what stood behind it.
std::string cutTail(std::string &text, char mark) {
  const size_t at = text.find(mark);
  if (at == npos) return "";
  std::string tail = text.substr(at + 1);
  text.erase(at);
  return tail;
}

void dropPrefix(std::string &text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
}

/// Replaces `pattern`, which begins and ends with a slash, by one slash until none is left.
void collapse(std::string &path, std::string_view pattern) {
  if (path.find(pattern) == npos) return;
  // The path of a "libvlc" URL is the rest of another URL, and may begin with a password.
  VESK_LOG(DontEven, "%s (%s -> /)", Util::maskSecrets("://" + path).substr(3).c_str(), pattern.data());
  std::string result;
  for (const char c : path) {
    result += c;
    if (result.ends_with(pattern)) result.resize(result.size() - pattern.size() + 1);
  }
  path = std::move(result);
}

/// Each "/../" takes the segment before it away.
void resolveParents(std::string &path) {
  std::string result;
  for (const char c : path) {
    result += c;
    if (!result.ends_with("/../")) continue;
    result.resize(result.size() - 4);
    result.resize(result.rfind('/') + 1);
  }
  path = std::move(result);
}

void normalise(std::string &path) {
  dropPrefix(path, "/");
  collapse(path, "/./");
  collapse(path, "//");
  dropPrefix(path, "/");
  resolveParents(path);
  dropPrefix(path, "./");
  dropPrefix(path, "../");
  if (path == "." || path == ".." || (path.size() <= 4 && path.ends_with("/.."))) path.clear();
  if (path.ends_with("/..") && !path.ends_with("../..")) path.resize(path.rfind('/', path.size() - 4) + 1);
  if (path.ends_with("/.")) path.pop_back();
}

void parseHostAndPort(URL &url, const std::string &text) {
  const bool bracketed = text.starts_with('[');
  const size_t bracket = text.find(']');
  const size_t colon = bracketed ? text.find(':', bracket) : text.rfind(':');
  url.host = bracketed ? text.substr(1, bracket - 1) : text.substr(0, colon);
  if (colon != npos) url.port = text.substr(colon + 1);
  if (!is_numeric(url.port)) url.host += ":" + std::exchange(url.port, "");
  url.ipv6 = bracketed || url.host.find(':') != npos;
  if (!url.host.empty() && is_numeric(url.host)) url.port = std::exchange(url.host, "");
}

/// Everything before the path.
std::string origin(const URL &url, bool withUser) {
  std::string text = url.protocol.empty() ? "//" : url.protocol + "://";
  if (withUser && !(url.user.empty() && url.pass.empty()))
    text += Encodings::URL::encode(url.user) + (url.pass.empty() ? "" : ":" + Encodings::URL::encode(url.pass)) + "@";
  text += url.getBracketedHost();
  return url.getPort() == url.getDefaultPort() ? text : text + ":" + url.port;
}

std::string query(const URL &url) { return url.args.empty() ? "" : "?" + url.args; }

} // namespace

URL::URL(const std::string &text) {
  size_t start = text.starts_with("//") ? 2 : 0;
  if (const size_t scheme = text.find("://"); scheme != npos) {
    protocol = text.substr(0, scheme);
    start = scheme + 3;
  }
  const size_t end = text.find_first_of("/?#", start);
  if (end != npos) path = text.substr(text[end] == '/' ? end + 1 : end);
  if (protocol != "rtsp") {
    frag = decoded(cutTail(path, '#'));
    args = cutTail(path, '?');
  }
  normalise(path);
  if (!protocol.empty() && protocol != "file") path = decoded(path);

  std::string authority = text.substr(start, end - start);
  if (authority.find('@') != npos) {
    user = std::move(authority);
    authority = cutTail(user, '@');
    pass = decoded(cutTail(user, ':'));
    user = decoded(user);
  }
  parseHostAndPort(*this, authority);
  VESK_LOG(Extreme, "URL: %s", getLogUrl().c_str());
}

bool URL::isLocalPath() const { return protocol == "file" || (protocol.empty() && host.empty() && port.empty()); }

uint16_t URL::getPort() const {
  if (port.empty()) return getDefaultPort();
  uint16_t number = 0;
  for (size_t i = 0; i < port.size() && port[i] >= '0' && port[i] <= '9'; ++i) number = number * 10 + (port[i] - '0');
  return number;
}

uint16_t URL::getDefaultPort() const {
  for (const auto &[scheme, number] : kDefaultPorts)
    if (scheme == protocol) return number;
  return 0;
}

std::string URL::getUrl() const {
  const bool pathless = protocol == "rist" || protocol == "srt";
  return (pathless ? origin(*this, true) : getBareUrl()) + query(*this) +
         (frag.empty() ? "" : "#" + Encodings::URL::encode(frag, "/:=@[]#?&"));
}

std::string URL::getLogUrl() const {
  std::string text = getUrl();
  // One colon makes no IPv6 address. It is what an unescaped slash leaves of a user and a password.
  if (std::ranges::count(host, ':') == 1) Util::replace(text, getBracketedHost(), host);
  return Util::maskSecrets(text);
}

std::string URL::getBareUrl() const { return origin(*this, true) + "/" + getEncodedPath(); }

std::string URL::getProxyUrl() const { return origin(*this, false) + getRequestTarget(); }

std::string URL::getRequestTarget() const { return "/" + getEncodedPath() + query(*this); }

std::string URL::getBracketedHost() const { return ipv6 || host.find(':') != npos ? "[" + host + "]" : host; }

std::string URL::getEncodedPath() const {
  return Encodings::URL::encode(path, protocol == "rtsp" ? "/:=@[]#?&" : isLocalPath() ? "/:=@[]+ " : "/:=@[]");
}

std::string URL::getExt() const {
  const size_t last = path.find_last_of("./");
  return last != npos && path[last] == '.' ? path.substr(last + 1) : "";
}

std::string URL::getBase() const {
  const std::string whole = isLocalPath() ? getFilePath() : getBareUrl();
  return whole.substr(0, whole.rfind('/') + 1);
}

URL URL::link(const std::string &text) const {
  if (text.find("://") < text.find('/')) {
    VESK_LOG(DontEven, "Full link: %s", Util::maskSecrets(text).c_str());
    return text;
  }
  if (text.starts_with('/')) {
    VESK_LOG(DontEven, "Absolute link: %s", Util::maskSecrets(text).c_str());
    if (text.starts_with("//")) return protocol + ":" + text;
    return isLocalPath() ? text : origin(*this, true) + text;
  }
  VESK_LOG(DontEven, "Relative link: %s+%s", Util::maskSecrets(getBase()).c_str(), Util::maskSecrets(text).c_str());
  return getBase() + text;
}

std::string URL::getLinkFrom(const URL &other) const {
  std::string text = isLocalPath() ? getFilePath() : getUrl();
  dropPrefix(text, other.getBase());
  return text;
}

bool URL::operator==(const URL &other) const {
  return host == other.host && getPort() == other.getPort() && protocol == other.protocol && path == other.path &&
         args == other.args;
}

URL localURIResolver() {
  URL url("file:///");
  // The folder's name is not parsed, since it may hold a "#" or a "?".
  if (char folder[PATH_MAX]; getcwd(folder, sizeof folder) && folder[1]) url.path = std::string(folder + 1) + "/";
  return url;
}

} // namespace HTTP
