// The texts of SSDP: what the renderer can be found as, its notifications, searches and their replies.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Renda::ssdp {

struct responseTarget {
  std::string st;
  std::string usn;
};

/// The device, its three services, the root device and the UDN.
std::vector<responseTarget> announcedTargets(const std::string &udn);
/// What a search for `st` is answered with, in order; nothing when it is not for this device.
std::vector<responseTarget> searchedTargets(std::string_view st, const std::string &udn);

std::string buildAlive(const std::string &baseURL, const std::string &server, const responseTarget &target);
std::string buildByebye(const responseTarget &target);
std::string buildSearchResponse(const std::string &baseURL, const std::string &server, const std::string &st,
                                const std::string &usn, time_t time);

/// The value on the first line that names `key`, in any case; empty without one. Only CR LF ends a line.
std::string_view headerValue(std::string_view datagram, std::string_view key);

struct Search {
  std::string st;
  /// The seconds over which replies are spread, 1 to 5.
  int mx;
};

/// Nothing unless the datagram is a search that this device answers.
std::optional<Search> parseMSearch(std::string_view datagram, const std::string &udn);

} // namespace Renda::ssdp
