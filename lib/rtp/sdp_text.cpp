/*
 * Cuts a session description into lines, and lines into fields, names and numbers. sdp_split does
 * the cutting for lines, parameter lists and codec mappings, while textBefore and textAfter cut at
 * the first marker. The functions share no state. Those that return a string_view point into the
 * caller's text, which must outlive the result.
 */
#include "rtp/sdp_text.h"

#include "base/log.h"
#include "base/strings.h"

#include <algorithm>

namespace SDP {

std::vector<std::string> linesOf(std::string_view description) {
  if (description.size() > kLargestDescription) {
    VESK_LOG(Fail, "Refusing an SDP of %zu bytes", description.size());
    return {};
  }
  std::vector<std::string> lines = sdp_split(description, "\n", false);
  for (std::string &line : lines) {
    // The split drops empty pieces, so back() has a character to read. A line of just "\r" becomes
    // empty here, and is erased below.
    if (line.back() == '\r') line.pop_back();
  }
  std::erase(lines, "");
  return lines;
}

std::string_view textAfter(std::string_view text, std::string_view marker) {
  const size_t position = text.find(marker);
  // Without the marker the start equals the size, for which substr gives an empty view and does
  // not throw.
  return text.substr(position == std::string_view::npos ? text.size() : position + marker.size());
}

std::vector<std::string> sdp_split(std::string_view text, std::string_view delimiters, bool keepEmpty) {
  std::vector<std::string> pieces;
  // The "<=" lets a last empty piece through: with keepEmpty, "a/" gives "a" and "", and an empty
  // text gives one empty piece. RtpMap relies on that when it reads fields[0].
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find_first_of(delimiters, start), text.size());
    if (keepEmpty || end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool sdp_get_name_value_from_varval(std::string_view piece, std::string &name, std::string &value) {
  if (piece.empty()) return false;
  const bool named = piece.find('=') != std::string_view::npos;
  if (named) name = Util::lowerCased(textBefore(piece, "="));
  // Cut at the first "=", so the padding of a Base64 value stays in it.
  value = named ? textAfter(piece, "=") : piece;
  return true;
}

void sdp_get_all_name_values_from_string(std::string_view text, std::map<std::string, std::string> &parameters) {
  for (const std::string &piece : sdp_split(text, ";", false)) {
    std::string name, value;
    // When a name occurs twice, the later value replaces the earlier one.
    if (sdp_get_name_value_from_varval(Util::trimmed(piece), name, value)) parameters[name] = value;
  }
}

bool sdp_get_attribute_value(std::string_view line, std::string &value) {
  if (line.empty()) {
    VESK_LOG(Error, "Cannot get attribute value because the given string is empty.");
    return false;
  }
  if (line.find(':') == std::string_view::npos) {
    VESK_LOG(Error, "Cannot get attribute value because we did not find the : character in %s.",
             std::string(line).c_str());
    return false;
  }
  value = textAfter(line, ":");
  return true;
}

bool sdp_extract_payload_type(std::string_view line, uint64_t &payloadType) {
  const std::string_view value = textAfter(line, ":"), number = textBefore(value, " ");
  // The two are equal when no blank follows, so "a=rtpmap:96" is refused, and `payloadType` is
  // left as it was.
  if (number.empty() || number == value) {
    VESK_LOG(Fail, "Invalid `a=rtpmap` line. Has not payload type.");
    return false;
  }
  payloadType = Util::leadingInteger(number);
  return true;
}

std::string string_to_upper(std::string_view text) {
  std::string result(text);
  for (char *c = result.data(); *c; ++c) {
    if (*c >= 'a' && *c <= 'z') *c -= 'a' - 'A';
  }
  return result;
}

// "a=rtpmap:96 l16/44100/2" gives the name "L16", 44100 and 2. Fields that are missing keep the
// defaults, which means one channel.
RtpMap::RtpMap(std::string_view line) : text(textAfter(line, " ")) {
  const std::vector<std::string> fields = sdp_split(text, "/", true);
  name = string_to_upper(fields[0]);
  if (fields.size() > 1) rate = Util::leadingInteger(fields[1]);
  if (fields.size() > 2) channels = Util::leadingInteger(fields[2]);
}

} // namespace SDP
