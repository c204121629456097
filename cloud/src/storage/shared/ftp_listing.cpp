#include "storage/shared/ftp_listing.h"

#include "util/text.h"

namespace Cloud {

namespace {

FtpEntry makeEntry(std::string_view name, bool dir, std::optional<uint64_t> size, bool link = false) {
  return {{std::string(name), {dir, dir ? std::nullopt : size}}, link};
}

/// Takes "Jan 31 23:59" or "Jan 31 2020" off the front.
bool takeDate(std::string_view &text) {
  const std::string month = lowerCased(takeWord(text));
  const bool isMonth = month.size() == 3 && contains("jan feb mar apr may jun jul aug sep oct nov dec", month);
  return isMonth && parseDecimal(takeWord(text)) && parseDecimal(cut(takeWord(text), ':').first);
}

/// "-rw-r--r-- 1 owner group 5 Jan 31 23:59 NAME". The columns before the size vary, so the date is the landmark.
std::optional<FtpEntry> parseUnixLine(std::string_view line) {
  const char type = line.front();
  for (std::string_view word; !(word = takeWord(line)).empty();) {
    const auto size = parseDecimal(word);
    std::string_view name = line;
    if (!size || !takeDate(name) || name.size() < 2) continue;
    name.remove_prefix(1);
    return makeEntry(type == 'l' ? name.substr(0, name.find(" -> ")) : name, type == 'd', boundedSize(*size),
                     type == 'l');
  }
  return std::nullopt;
}

/// "01-31-24  11:59PM  <DIR>  NAME", or with the size in place of "<DIR>".
std::optional<FtpEntry> parseDosLine(std::string_view line) {
  takeWord(line);
  const bool hasTime = contains(takeWord(line), ":");
  const std::string_view kind = takeWord(line), name = trimStart(line, ' ');
  const auto size = parseDecimal(kind);
  if (!hasTime || name.empty() || (!size && kind != "<DIR>")) return std::nullopt;
  return makeEntry(name, !size, size ? boundedSize(*size) : std::nullopt);
}

/// "type=file;size=5;" in any case.
struct Facts {
  std::string type;
  std::optional<uint64_t> size;
  bool any = false;
};

Facts readFacts(std::string_view text) {
  Facts facts{.any = contains(text, "=")};
  for (const std::string_view fact : split(text, ';')) {
    const auto [key, value] = cut(fact, '=');
    if (lowerCased(key) == "type") facts.type = lowerCased(value);
    if (lowerCased(key) == "size") facts.size = parseSize(value);
  }
  return facts;
}

} // namespace

std::optional<FtpEntry> parseMlsdLine(std::string_view line) {
  const auto [text, name] = cut(line, ' ');
  const Facts facts = readFacts(text);
  if (name.empty() || !facts.any || facts.type == "cdir" || facts.type == "pdir") return std::nullopt;
  return makeEntry(name, facts.type == "dir", facts.size, contains(facts.type, "link"));
}

std::optional<FtpEntry> parseMlstLine(std::string_view line) {
  const auto [text, path] = cut(line, ' ');
  const Facts facts = readFacts(text);
  if (facts.type.empty()) return std::nullopt;
  const bool dir = facts.type == "dir" || facts.type == "cdir" || facts.type == "pdir";
  return makeEntry(path.substr(path.rfind('/') + 1), dir, facts.size, contains(facts.type, "link"));
}

std::optional<FtpEntry> parseListLine(std::string_view line) {
  if (line.empty()) return std::nullopt;
  return parseDecimal(line.substr(0, 1)) ? parseDosLine(line) : parseUnixLine(line);
}

} // namespace Cloud
