#include "connector/stream_names.h"

#include "base/encode.h"
#include "base/log.h"
#include "base/strings.h"
#include "ipc/page_names.h"
#include "ipc/rel_acc_x.h"
#include "ipc/shared_memory.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace Util {

namespace {

using namespace std::string_view_literals;

constexpr size_t kLongestStreamName = 100;
constexpr uint8_t kDeepestNesting = 10;

constexpr std::pair<const char *, const char *> kTimeVariables[] = {{"day", "%d"},  {"month", "%m"},  {"year", "%Y"},
                                                                    {"hour", "%H"}, {"minute", "%M"}, {"second", "%S"},
                                                                    {"wday", "%u"}, {"yday", "%j"},   {"week", "%V"}};

size_t replaceVar(std::string &text, const std::string &name, std::string_view value) {
  const size_t braced = replace(text, "${" + name + '}', value);
  return braced + replace(text, '$' + name, value);
}

size_t replaceTimeVariables(std::string &text) {
  const time_t now = std::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  size_t count = replaceVar(text, "datetime", "$year.$month.$day.$hour.$minute.$second");
  for (const auto &[name, pattern] : kTimeVariables) {
    char value[80];
    count += replaceVar(text, name, {value, std::strftime(value, sizeof value, pattern, &local)});
  }
  return count;
}

/// The variables whose values the operator controls, and which may therefore hold further variables.
size_t replaceTrustedVariables(std::string &text, const std::string &source, uint8_t depth) {
  size_t total = 0;
  for (; depth < kDeepestNesting; ++depth) {
    if (text.find('$') == std::string::npos) return total;
    size_t count = streamCustomVariables(text);
    count += replaceVar(text, "source", source);
    count += replaceTimeVariables(text);
    total += count;
    if (!count || text.find('$') == std::string::npos) return total;
  }
  VESK_LOG(Warn, "Reached a depth of %u when replacing stream variables", depth);
  return total;
}

/// In a single scan, because a client chooses these values.
size_t replaceNameVariables(std::string &text, const std::string &streamName) {
  const size_t plus = streamName.find('+');
  const std::string wildcard = plus == std::string::npos ? "" : streamName.substr(plus + 1);
  const std::pair<std::string, std::string> variables[] = {{"stream", streamName},
                                                           {"basename", streamName.substr(0, plus)},
                                                           {"wildcard", wildcard},
                                                           {"pluswildcard", wildcard.empty() ? "" : '+' + wildcard}};
  size_t count = 0;
  const auto replaceAt = [&](size_t dollar) {
    for (const auto &[name, value] : variables) {
      for (const std::string &form : {"${" + name + '}', '$' + name}) {
        if (text.compare(dollar, form.size(), form) != 0) continue;
        text.replace(dollar, form.size(), value);
        ++count;
        return dollar + value.size();
      }
    }
    return dollar + 1;
  };
  for (size_t at = text.find('$'); at != std::string::npos;) at = text.find('$', replaceAt(at));
  return count;
}

/// How often a location holds each of the things that steer a path or a command line. The start of the text and the
/// end of a connector prefix count alike, and percent-encoding hides nothing.
auto steeringMarks(const std::string &location) {
  constexpr std::string_view kMarks[] = {"/", "\\", "\0"sv, "?", "#", "/../", ":../", ":/", ":-"};
  const std::string text = ':' + Encodings::URL::decode(location) + '/';
  std::array<size_t, std::size(kMarks)> counts{};
  for (size_t i = 0; i < counts.size(); ++i) {
    for (size_t at = text.find(kMarks[i]); at != std::string::npos; at = text.find(kMarks[i], at + 1)) ++counts[i];
  }
  return counts;
}

} // namespace

void sanitizeName(std::string &name) {
  const auto beforeQuery = [](const std::string &text) { return text.substr(0, text.find('?')); };
  const std::string base = baseStreamName(name);
  std::string clean = beforeQuery(base);
  std::erase(clean, '\0');
  stringToLower(clean);
  std::erase_if(clean, [](char c) { return "abcdefghijklmnopqrstuvwxyz0123456789_.-"sv.find(c) == std::string::npos; });
  if (base.size() < name.size()) clean += '+' + beforeQuery(name.substr(base.size() + 1));
  name = clean;
}

std::string baseStreamName(const std::string &name) { return name.substr(0, name.find_first_of("+ ")); }

bool checkStreamNameLength(const std::string &name) {
  if (name.size() <= kLongestStreamName) return true;
  VESK_LOG(Fail, "Stream opening denied: %s is longer than 100 characters (%zu).", name.c_str(), name.size());
  return false;
}

bool matchesWildcard(std::string_view text, std::string_view pattern) {
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos) return text == pattern;
  return text.starts_with(pattern.substr(0, star)) && text.substr(star).ends_with(pattern.substr(star + 1));
}

size_t streamCustomVariables(std::string &text) {
  // Opened for each call: that is one look-up, and a replaced page is found without further ado.
  const IPC::sharedPage page(IPC::PageName::variables, 0, false, false);
  if (!page) {
    VESK_LOG(Error, "Unable to substitute custom variables, as memory page %s failed to open", page.name.c_str());
    return 0;
  }
  const RelAccX table(page.mapped, false);
  size_t count = 0;
  for (uint64_t record = 0; record < table.getEndPos(); ++record) {
    const std::string name = table.getString("name", record);
    if (!name.empty()) count += replaceVar(text, name, table.getString("lastVal", record));
  }
  return count;
}

size_t streamVariables(std::string &text, const std::string &streamName, const std::string &source, uint8_t depth) {
  const size_t trusted = replaceTrustedVariables(text, source, depth);
  return depth < kDeepestNesting ? trusted + replaceNameVariables(text, streamName) : 0;
}

bool substituteLocation(std::string &location, const std::string &streamName) {
  replaceTrustedVariables(location, "", 0);
  std::string harmless = location;
  replaceNameVariables(harmless, "name+name");
  replaceNameVariables(location, streamName);
  if (std::ranges::equal(steeringMarks(location), steeringMarks(harmless), std::less_equal())) return true;
  VESK_LOG(Fail, "Stream opening denied: the name %s would change where %s leads.", streamName.c_str(),
           maskSecrets(harmless).c_str());
  return false;
}

} // namespace Util
