#include "util/xml_encoding.h"

#include "base/strings.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace Cloud {

namespace {

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

/// Windows' Western code page, which names bytes 0x80 to 0x9F as these characters where Latin-1 has controls. Those
/// it leaves undefined read as U+FFFD.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                           0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

/// The single-byte encodings, read here rather than by expat so that a control that XML leaves out of its text reads as
/// U+FFFD, each by the characters of bytes 0x80 to 0x9F.
struct SingleByte {
  std::string_view name;
  bool windows;
};
constexpr SingleByte kSingleByte[] = {{"latin1", false},     {"l1", false},     {"iso8859-1", false},
                                      {"iso_8859-1", false}, {"cp819", false},  {"windows-1252", true},
                                      {"cp1252", true},      {"x-cp1252", true}};

const SingleByte *singleByte(std::string_view name) {
  const auto found = std::ranges::find(kSingleByte, name, &SingleByte::name);
  return found == std::end(kSingleByte) ? nullptr : found;
}

/// The encoding that the declaration at the start of the text names, in lower case; nothing without one, or for one
/// that does not end within its first KiB, which the first bytes handed to expat always hold.
std::optional<std::string> declaredEncoding(std::string_view text) {
  if (!text.starts_with("<?xml") || text.size() < 6 || !isBlank(text.substr(5, 1))) return std::nullopt;
  const size_t end = text.substr(0, 1024).find("?>");
  if (end == text.npos) return std::nullopt;
  std::string_view declaration = text.substr(0, end);
  const size_t name = declaration.find("encoding");
  if (name == declaration.npos) return std::nullopt;
  declaration.remove_prefix(name + 8);
  while (!declaration.empty() && (isBlank(declaration.substr(0, 1)) || declaration.front() == '=')) {
    declaration.remove_prefix(1);
  }
  if (declaration.empty() || (declaration.front() != '"' && declaration.front() != '\'')) return std::nullopt;
  const size_t close = declaration.find(declaration.front(), 1);
  if (close == declaration.npos) return std::nullopt;
  return Util::lowerCased(declaration.substr(1, close - 1));
}

/// Encodings whose markup may hold bytes that read as "<" or "&" in ASCII, which cannot be read as if they were UTF-8.
bool isSevenBitShifted(std::string_view name) {
  return name.starts_with("iso-2022") || name.starts_with("csiso2022") || name == "utf-7" || name == "hz-gb-2312";
}

} // namespace

int readUnknownEncoding(void *, const XML_Char *name, XML_Encoding *info) {
  const SingleByte *encoding = singleByte(Util::lowerCased(name));
  if (!encoding) return XML_STATUS_ERROR;
  for (int byte = 0; byte < 256; ++byte) {
    const bool forbidden = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
    info->map[byte] = forbidden                                          ? Util::kReplacement
                      : encoding->windows && byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80]
                                                                         : byte;
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

/// UTF-16 is decoded by expat, and the single-byte encodings by `readUnknownEncoding`. Anything else is
/// read as UTF-8 with U+FFFD in place of what is not, as services that write names as the disk holds them need, and
/// as their JSON answers are read: UTF-8 declared or not, and encodings that name ASCII or that expat does not know,
/// which a server declares for names that it holds in UTF-8 or leaves as they are.
Reading readingOf(std::string_view start) {
  if (start.starts_with("\xFF\xFE") || start.starts_with(std::string_view("<\0", 2)))
    return {"", true, "", Reading::Form::Utf16Little};
  if (start.starts_with("\xFE\xFF") || start.starts_with(std::string_view("\0<", 2)))
    return {"", true, "", Reading::Form::Utf16Big};
  const bool marked = start.starts_with("\xEF\xBB\xBF");
  if (marked) start.remove_prefix(3);
  const std::optional<std::string> declared = declaredEncoding(start);
  if (marked || !declared || *declared == "utf-8") return {"UTF-8", true};
  if (*declared == "iso-8859-1") return {"latin1"};
  if (singleByte(*declared)) return {};
  if (isSevenBitShifted(*declared)) return {"", false, "it is written in " + *declared + ", which is not read"};
  return {"UTF-8", true};
}

namespace {

/// Whether the character at `at` of UTF-8 text is one that XML leaves out of its text: a control but tab, line feed and
/// return, U+FFFE or U+FFFF.
bool isForbidden(std::string_view text, size_t at) {
  const auto byte = static_cast<uint8_t>(text[at]);
  if (byte < 0x20) return byte != '\t' && byte != '\n' && byte != '\r';
  return byte == 0xEF && (text.substr(at, 3) == "\xEF\xBF\xBE" || text.substr(at, 3) == "\xEF\xBF\xBF");
}

/// Whether the text holds what is not UTF-8, or what XML leaves out of its text.
bool needsRepair(std::string_view text) {
  while (!text.empty()) {
    const auto byte = static_cast<uint8_t>(text.front());
    if (byte >= 0x80) {
      const auto code = Util::takeCharacter(text);
      if (!code || *code == 0xFFFE || *code == 0xFFFF) return true;
    } else if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      return true;
    } else {
      text.remove_prefix(1);
    }
  }
  return false;
}

/// UTF-8 text with U+FFFD in place of what XML leaves out of its text.
std::string withoutForbidden(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (!isForbidden(text, at)) {
      out += text[at];
      continue;
    }
    Util::appendCharacter(out, Util::kReplacement);
    if (static_cast<uint8_t>(text[at]) >= 0x20) at += 2;
  }
  return out;
}

char16_t unitAt(std::string_view text, size_t at, bool little) {
  const auto first = static_cast<uint8_t>(text[at]), second = static_cast<uint8_t>(text[at + 1]);
  return static_cast<char16_t>(little ? second << 8 | first : first << 8 | second);
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

/// UTF-16 text with U+FFFD in place of lone surrogates and of what XML leaves out of its text; nothing when it holds
/// neither.
std::optional<std::string> repairedUtf16(std::string_view text, bool little) {
  std::optional<std::string> out;
  for (size_t at = 0; at + 1 < text.size(); at += 2) {
    const char16_t unit = unitAt(text, at, little);
    size_t size = 2;
    bool bad = isLowSurrogate(unit) || unit == 0xFFFE || unit == 0xFFFF ||
               (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r');
    if (isHighSurrogate(unit)) {
      bad = at + 3 >= text.size() || !isLowSurrogate(unitAt(text, at + 2, little));
      size = bad ? 2 : 4;
    }
    if (bad && !out) out.emplace(text.substr(0, at));
    if (out) out->append(bad ? (little ? "\xFD\xFF" : "\xFF\xFD") : text.substr(at, size));
    at += size - 2;
  }
  if (out && text.size() % 2) out->push_back(text.back());
  return out;
}

/// The end of UTF-16 text that may be cut short: an odd byte, and a high surrogate before it.
size_t cutShortUtf16(std::string_view text, bool little) {
  const size_t odd = text.size() % 2;
  return text.size() >= odd + 2 && isHighSurrogate(unitAt(text, text.size() - odd - 2, little)) ? odd + 2 : odd;
}

/// The longest end of `text` that may be the start of a character cut short.
size_t cutShort(std::string_view text) {
  for (size_t back = 1; back <= std::min<size_t>(3, text.size()); ++back) {
    const auto byte = static_cast<uint8_t>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

} // namespace

std::string_view XmlRepair::repaired(std::string_view bytes, bool last, std::string &held) {
  if (!cut_.empty()) {
    held = std::exchange(cut_, {});
    held += bytes;
    bytes = held;
  }
  const bool utf16 = reading_.form != Reading::Form::Utf8, little = reading_.form == Reading::Form::Utf16Little;
  if (!last) {
    const size_t cut = utf16 ? cutShortUtf16(bytes, little) : cutShort(bytes);
    cut_ = bytes.substr(bytes.size() - cut);
    bytes.remove_suffix(cut);
  }
  if (utf16) {
    std::optional<std::string> fixed = repairedUtf16(bytes, little);
    if (!fixed) return bytes;
    held = std::move(*fixed);
    return held;
  }
  if (!needsRepair(bytes)) return bytes;
  held = withoutForbidden(Util::repairUtf8(bytes));
  return held;
}

} // namespace Cloud
