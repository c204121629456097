#include "ssdp/messages.h"

#include "base/strings.h"
#include "common/text.h"
#include "upnp/services.h"

#include <algorithm>

namespace Renda::ssdp {
namespace {

constexpr const char *kNotify = "NOTIFY * HTTP/1.1";
constexpr const char *kHost = "HOST: 239.255.255.250:1900";
constexpr const char *kMaxAge = "CACHE-CONTROL: max-age=1800";
constexpr const char *kBootId = "BOOTID.UPNP.ORG: 1";
constexpr const char *kConfigId = "CONFIGID.UPNP.ORG: 1";

std::string message(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) text.append(line).append("\r\n");
  return text + "\r\n";
}

std::string location(const std::string &baseURL) { return "LOCATION: " + baseURL + upnp::kDescriptionPath; }

/// The program stays in the "C" locale, whose names are the ones that HTTP uses.
std::string httpDate(time_t time) {
  tm parts{};
  char text[40];
  return {text, std::strftime(text, sizeof text, "%a, %d %b %Y %T GMT", ::gmtime_r(&time, &parts))};
}

} // namespace

std::vector<responseTarget> announcedTargets(const std::string &udn) {
  std::vector<responseTarget> targets;
  for (const std::string &type :
       {std::string(upnp::kDeviceType), upnp::kAVTransport.type(), upnp::kRenderingControl.type(),
        upnp::kConnectionManager.type(), std::string("upnp:rootdevice")})
    targets.push_back({type, udn + "::" + type});
  targets.push_back({udn, udn});
  return targets;
}

std::vector<responseTarget> searchedTargets(std::string_view st, const std::string &udn) {
  auto targets = announcedTargets(udn);
  // Replies begin with the root device and the UDN.
  std::rotate(targets.begin(), targets.end() - 2, targets.end());
  if (st != "ssdp:all") std::erase_if(targets, [&](const responseTarget &target) { return target.st != st; });
  return targets;
}

std::string buildAlive(const std::string &baseURL, const std::string &server, const responseTarget &target) {
  return message({kNotify, kHost, kMaxAge, location(baseURL), "NT: " + target.st, "NTS: ssdp:alive",
                  "SERVER: " + server, "USN: " + target.usn, kBootId, kConfigId});
}

std::string buildByebye(const responseTarget &target) {
  return message({kNotify, kHost, "NT: " + target.st, "NTS: ssdp:byebye", "USN: " + target.usn});
}

std::string buildSearchResponse(const std::string &baseURL, const std::string &server, const std::string &st,
                                const std::string &usn, time_t time) {
  return message({"HTTP/1.1 200 OK", kMaxAge, "DATE: " + httpDate(time), "EXT:", location(baseURL), "SERVER: " + server,
                  "ST: " + st, "USN: " + usn, kBootId, kConfigId});
}

std::string_view headerValue(std::string_view datagram, std::string_view key) {
  while (!datagram.empty()) {
    const std::string_view line = datagram.substr(0, datagram.find("\r\n"));
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && Util::equalsIgnoreCase(Util::trimmed(line.substr(0, colon)), key))
      return Util::trimmed(line.substr(colon + 1));
    datagram.remove_prefix(std::min(line.size() + 2, datagram.size()));
  }
  return {};
}

std::optional<Search> parseMSearch(std::string_view datagram, const std::string &udn) {
  if (!datagram.starts_with("M-SEARCH * HTTP/1.1")) return std::nullopt;
  if (Util::lowerCased(datagram).find("man: \"ssdp:discover\"") == std::string::npos) return std::nullopt;
  const std::string_view st = headerValue(datagram, "ST");
  if (searchedTargets(st, udn).empty()) return std::nullopt;
  const int64_t mx = parseNumber<int64_t>(headerValue(datagram, "MX")).value_or(1);
  return Search{std::string(st), static_cast<int>(std::clamp<int64_t>(mx, 1, 5))};
}

} // namespace Renda::ssdp
