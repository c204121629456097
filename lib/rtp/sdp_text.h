// Taking apart the lines of a session description (RFC 4566).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace SDP {

/// Descriptions come from strangers, and each section costs memory or sockets.
inline constexpr size_t kLargestDescription = 512 << 10;
inline constexpr size_t kMostSections = 128;

/// The lines that are not empty, without their ends. None, with a log line, for a description that is too large.
std::vector<std::string> linesOf(std::string_view description);

/// What precedes the first `marker`; without one, the whole text.
inline std::string_view textBefore(std::string_view text, std::string_view marker) {
  return text.substr(0, text.find(marker));
}
/// What follows the first `marker`; without one, nothing.
std::string_view textAfter(std::string_view text, std::string_view marker);

/// Any character of `delimiters` ends a piece.
std::vector<std::string> sdp_split(std::string_view text, std::string_view delimiters, bool keepEmpty);
/// Reads "name=value" and lower-cases the name. A piece without "=" is a value and leaves `name` alone.
bool sdp_get_name_value_from_varval(std::string_view piece, std::string &name, std::string &value);
/// Adds the pieces of a list separated by ";". One without a name is filed under the empty name.
void sdp_get_all_name_values_from_string(std::string_view text, std::map<std::string, std::string> &parameters);
/// What follows the ":" of an attribute line.
bool sdp_get_attribute_value(std::string_view line, std::string &value);
/// The number between the ":" of an attribute line and the next blank.
bool sdp_extract_payload_type(std::string_view line, uint64_t &payloadType);
/// ASCII letters, up to the first zero byte.
std::string string_to_upper(std::string_view text);

/// The value of an "a=rtpmap" line: "96 name/rate/channels".
struct RtpMap {
  explicit RtpMap(std::string_view line);

  /// All that follows the payload type, as written.
  std::string text;
  /// Upper-cased.
  std::string name;
  uint32_t rate = 0;
  uint32_t channels = 1;
};

} // namespace SDP
