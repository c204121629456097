#include "util/xml_encoding.h"

#include "base/strings.h"
#include "base/utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

namespace Cloud {

namespace {

constexpr size_t kJudged = 1024;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view withoutBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

/// UTF-16 by its byte order mark, or by a "<" or a blank of ASCII in its first unit.
std::optional<XmlDecoder::Form> utf16Form(std::string_view start) {
  if (start.size() < 2) return std::nullopt;
  const auto ascii = [](char c) { return c == '<' || isBlank(c); };
  if (start.starts_with("\xFF\xFE") || (ascii(start[0]) && start[1] == '\0')) return XmlDecoder::Form::Utf16Little;
  if (start.starts_with("\xFE\xFF") || (start[0] == '\0' && ascii(start[1]))) return XmlDecoder::Form::Utf16Big;
  return std::nullopt;
}

/// The text after a byte order mark of UTF-8 and the blanks before its first markup.
std::string_view markupStart(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return withoutBlanks(text);
}

/// Where a declaration at the start of the text may begin: after a byte order mark and blanks.
bool startsWithDeclaration(std::string_view markup) {
  return markup.starts_with("<?xml") && markup.size() > 5 && isBlank(markup[5]);
}

/// The encoding that the declaration at the start of the text names, in lower case; nothing without one, or for one
/// that does not end within its first KiB, which the text is always judged by.
std::optional<std::string> declaredEncoding(std::string_view text) {
  text = text.substr(0, kJudged);
  const std::string_view markup = markupStart(text);
  if (!startsWithDeclaration(markup)) return std::nullopt;
  const size_t end = markup.find("?>");
  if (end == markup.npos) return std::nullopt;
  std::string_view declaration = markup.substr(0, end);
  const size_t name = declaration.find("encoding");
  if (name == declaration.npos) return std::nullopt;
  declaration.remove_prefix(name + 8);
  while (!declaration.empty() && (isBlank(declaration.front()) || declaration.front() == '=')) {
    declaration.remove_prefix(1);
  }
  if (declaration.empty() || (declaration.front() != '"' && declaration.front() != '\'')) return std::nullopt;
  const size_t close = declaration.find(declaration.front(), 1);
  if (close == declaration.npos) return std::nullopt;
  return Util::lowerCased(declaration.substr(1, close - 1));
}

/// UTF-8, and the names of ASCII, which a server declares for names that it holds in UTF-8 or leaves as they are.
bool readsAsUtf8(std::string_view name) {
  constexpr std::string_view kNames[] = {"utf-8",          "utf8",      "us-ascii", "ascii", "ansi_x3.4-1968",
                                         "ansi_x3.4-1986", "iso646-us", "iso-ir-6", "us",    "ibm367",
                                         "cp367",          "csascii"};
  return std::ranges::find(kNames, name) != std::end(kNames);
}

/// Encodings whose markup may hold bytes that read as "<" or "&" in ASCII, which cannot be read as if they were UTF-8.
bool isSevenBitShifted(std::string_view name) {
  return name.starts_with("iso-2022") || name.starts_with("csiso2022") || name == "utf-7" || name == "hz-gb-2312";
}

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

/// Appends UTF-16 text of whole units in UTF-8, with U+FFFD in place of lone surrogates and of what XML leaves out of
/// its text.
void appendUtf16(std::string &out, std::string_view text, bool little) {
  for (size_t at = 0; at + 1 < text.size(); at += 2) {
    char32_t code = unitAt(text, at, little);
    if (isHighSurrogate(code) && at + 3 < text.size() && isLowSurrogate(unitAt(text, at + 2, little))) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(text, at + 2, little) - 0xDC00);
      at += 2;
    } else if (isHighSurrogate(code) || isLowSurrogate(code) || code == 0xFFFE || code == 0xFFFF ||
               (code < 0x20 && code != '\t' && code != '\n' && code != '\r')) {
      code = Util::kReplacement;
    }
    Util::appendCharacter(out, code);
  }
}

/// Appends text in the encoding that `converter` reads in UTF-8, with U+FFFD in place of each byte that it cannot read;
/// the bytes at the end that start a character cut short stay unread unless they are the `last`, and their number is
/// returned.
size_t appendConverted(void *converter, std::string &out, std::string_view text, bool last) {
  char *in = const_cast<char *>(text.data());
  size_t left = text.size(), used = out.size();
  out.resize(used + text.size() * 3 + 16);
  while (left > 0) {
    char *to = out.data() + used;
    size_t room = out.size() - used;
    const size_t converted = iconv(static_cast<iconv_t>(converter), &in, &left, &to, &room);
    used = out.size() - room;
    if (converted != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (errno == EINVAL && !last) break;
    out.resize(used);
    Util::appendCharacter(out, Util::kReplacement);
    used = out.size();
    out.resize(used + left * 3 + 16);
    ++in;
    --left;
  }
  out.resize(used);
  return left;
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

bool XmlDecoder::canJudge(std::string_view start) {
  if (start.size() >= kJudged || utf16Form(start)) return true;
  if (start.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(start)) return false;
  const std::string_view markup = markupStart(start);
  constexpr std::string_view kDeclaration = "<?xml ";
  if (markup.size() < kDeclaration.size()) return !markup.empty() && !kDeclaration.starts_with(markup);
  return !startsWithDeclaration(markup) || markup.find("?>") != markup.npos;
}

/// UTF-16 and the single-byte encodings are read by their tables, and any other that the system reads through it.
/// Anything else is read as UTF-8 with U+FFFD in place of what is not, as services that write names as the disk holds
/// them need, and as their JSON answers are read: UTF-8 declared or not, and encodings that name ASCII or that are not
/// known, which a server declares for names that it holds in UTF-8 or leaves as they are.
XmlDecoder::XmlDecoder(std::string_view start) {
  if (const auto form = utf16Form(start)) {
    form_ = *form;
    return;
  }
  const std::optional<std::string> declared = declaredEncoding(start);
  if (start.starts_with(kByteOrderMark) || !declared) return;
  if (const SingleByte *encoding = singleByte(*declared == "iso-8859-1" ? "latin1" : *declared)) {
    form_ = Form::SingleByte;
    for (size_t byte = 0; byte < 256; ++byte) {
      const bool forbidden = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
      characters_[byte] = forbidden                                          ? Util::kReplacement
                          : encoding->windows && byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80]
                                                                             : byte;
    }
  } else if (isSevenBitShifted(*declared)) {
    refusal_ = "it is written in " + *declared + ", which is not read";
  } else if (const iconv_t converter =
                 readsAsUtf8(*declared) ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-8", declared->c_str());
             converter != reinterpret_cast<iconv_t>(-1)) {
    converter_.reset(converter);
    // A declaration that does not read in its own encoding as it does in ASCII names another than the text's, as
    // UTF-16 named in eight bits does.
    const std::string_view markup = markupStart(start), declaration = markup.substr(0, markup.find("?>") + 2);
    std::string read;
    appendConverted(converter, read, declaration, true);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (read == declaration)
      form_ = Form::Converted;
    else
      converter_.reset();
  }
}

void XmlDecoder::CloseConverter::operator()(void *converter) const { iconv_close(static_cast<iconv_t>(converter)); }

std::string_view XmlDecoder::decoded(std::string_view bytes, bool last, std::string &held) {
  if (!cut_.empty()) {
    held = std::exchange(cut_, {});
    held += bytes;
    bytes = held;
  }
  if (!std::exchange(started_, true)) {
    const std::string_view mark = form_ == Form::Utf16Little ? "\xFF\xFE"
                                  : form_ == Form::Utf16Big  ? "\xFE\xFF"
                                  : form_ == Form::Utf8      ? kByteOrderMark
                                                             : "";
    if (bytes.starts_with(mark)) bytes.remove_prefix(mark.size());
  }
  const bool utf16 = form_ == Form::Utf16Little || form_ == Form::Utf16Big;
  if (!last) {
    const size_t cut = utf16                 ? cutShortUtf16(bytes, form_ == Form::Utf16Little)
                       : form_ == Form::Utf8 ? cutShort(bytes)
                                             : 0;
    cut_ = bytes.substr(bytes.size() - cut);
    bytes.remove_suffix(cut);
  }
  std::string out;
  if (form_ == Form::Converted) {
    const size_t cut = appendConverted(converter_.get(), out, bytes, last);
    cut_ = bytes.substr(bytes.size() - cut);
    if (needsRepair(out)) out = withoutForbidden(out);
  } else if (utf16) {
    out.reserve(bytes.size());
    appendUtf16(out, bytes, form_ == Form::Utf16Little);
    if (bytes.size() % 2) Util::appendCharacter(out, Util::kReplacement);
  } else if (form_ == Form::SingleByte) {
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char byte : bytes) Util::appendCharacter(out, characters_[static_cast<uint8_t>(byte)]);
  } else if (needsRepair(bytes)) {
    out = withoutForbidden(Util::repairUtf8(bytes));
  } else {
    return bytes;
  }
  held = std::move(out);
  return held;
}

} // namespace Cloud
