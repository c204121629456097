#include "util/xml_mending.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace Cloud {

namespace {

/// Far longer than the name of any entity that an answer refers to.
constexpr size_t kLongestReference = 64;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameCharacter(char c, bool first) {
  return isLetter(c) || c == '_' || c == ':' || (!first && (isDigit(c) || c == '.' || c == '-'));
}

/// Whether XML allows the character in its text.
bool isCharacter(uint32_t code) {
  return code == '\t' || code == '\n' || code == '\r' || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

/// HTML's names of the characters of Latin-1 from U+00A0 on, in their order.
constexpr std::string_view kLatin1Names[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

/// HTML's names of the Greek letters from U+0391 and from U+03B1 on, in their order (U+03A2 has none), and of the other
/// characters that servers write by name.
constexpr std::string_view kGreekNames[] = {
    "Alpha", "Beta",    "Gamma", "Delta", "Epsilon", "Zeta",  "Eta", "Theta",   "Iota", "Kappa", "Lambda", "Mu",   "Nu",
    "Xi",    "Omicron", "Pi",    "Rho",   "-",       "Sigma", "Tau", "Upsilon", "Phi",  "Chi",   "Psi",    "Omega"};
constexpr std::string_view kGreekSmallNames[] = {
    "alpha", "beta",    "gamma", "delta", "epsilon", "zeta",  "eta", "theta",   "iota", "kappa", "lambda", "mu",   "nu",
    "xi",    "omicron", "pi",    "rho",   "sigmaf",  "sigma", "tau", "upsilon", "phi",  "chi",   "psi",    "omega"};
struct Named {
  std::string_view name;
  char32_t code;
};
constexpr Named kNamed[] = {
    {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},
    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},
    {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},
    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},
    {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021},
    {"bull", 0x2022},   {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033},
    {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"oline", 0x203E},  {"frasl", 0x2044},  {"euro", 0x20AC},
    {"trade", 0x2122},  {"larr", 0x2190},   {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},
    {"harr", 0x2194}};

enum class Match { Yes, No, Undecided };

/// Whether `rest` starts with `literal`, or may yet once more text comes.
Match match(std::string_view rest, std::string_view literal, bool last) {
  if (rest.starts_with(literal)) return Match::Yes;
  return !last && literal.starts_with(rest) ? Match::Undecided : Match::No;
}

/// How long the reference at the start of `rest` is, with its ";"; 0 when it is none, and nothing when more must come
/// to tell.
std::optional<size_t> referenceLength(std::string_view rest, bool last) {
  const bool numeric = rest.size() > 1 && rest[1] == '#';
  const bool hex = numeric && rest.size() > 2 && rest[2] == 'x';
  const size_t from = hex ? 3 : numeric ? 2 : 1;
  uint32_t code = 0;
  size_t end = from;
  for (; end < rest.size() && end <= kLongestReference; ++end) {
    const char c = rest[end];
    const bool hexLetter = hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (numeric && !isDigit(c) && !hexLetter) break;
    if (!numeric && !isNameCharacter(c, end == from)) break;
    if (numeric) {
      const uint32_t digit = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      code = std::min<uint32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
    }
  }
  if (end > kLongestReference) return 0;
  if (end == rest.size()) return last ? std::optional<size_t>(0) : std::nullopt;
  const bool reference = end > from && rest[end] == ';' && (!numeric || isCharacter(code));
  return reference ? end + 1 : 0;
}

} // namespace

std::optional<char32_t> htmlCharacter(std::string_view name) {
  const auto index = [&](const auto &names) -> std::optional<size_t> {
    const auto found = std::ranges::find(names, name);
    if (found == std::end(names)) return std::nullopt;
    return found - std::begin(names);
  };
  if (const auto latin1 = index(kLatin1Names)) return 0xA0 + *latin1;
  if (const auto greek = index(kGreekNames)) return 0x391 + *greek;
  if (const auto greek = index(kGreekSmallNames)) return 0x3B1 + *greek;
  const auto named = std::ranges::find(kNamed, name, &Named::name);
  if (named != std::end(kNamed)) return named->code;
  return std::nullopt;
}

/// The text as it came and what has been written in place of parts of it, so that a text that needs no mending is not
/// copied.
struct XmlMending::Edits {
  std::string_view text;
  std::string out;
  /// Where the text that `out` does not yet hold begins.
  size_t copied = 0;

  void replace(size_t from, size_t to, std::string_view with) {
    out.append(text.substr(copied, from - copied));
    out.append(with);
    copied = to;
  }
};

std::string_view XmlMending::mended(std::string_view text, bool last, std::string &held) {
  std::string joined;
  if (!waiting_.empty()) {
    joined = std::exchange(waiting_, {});
    joined += text;
    text = joined;
  }
  Edits edits{text};
  size_t at = 0;
  while (at < text.size()) {
    const size_t next = state_ == State::Text ? takeText(at, last, edits) : takeInside(at, last, edits);
    if (next == at) break;
    at = next;
  }
  waiting_ = text.substr(at);
  if (edits.copied == 0 && joined.empty()) return text.substr(0, at);
  edits.out.append(text.substr(edits.copied, at - edits.copied));
  held = std::move(edits.out);
  return held;
}

size_t XmlMending::takeText(size_t at, bool last, Edits &edits) {
  const std::string_view text = edits.text;
  // Only a reference, or a "<" that opens a comment, a section, an instruction or a declaration, asks for more than
  // passing on: an ampersand in a tag but outside the value of an attribute is no XML, mended or not.
  for (size_t scan = at;;) {
    const size_t next = text.find_first_of("<&", scan);
    if (next == text.npos) return text.size();
    if (text[next] == '&') {
      const std::optional<size_t> length = referenceLength(text.substr(next), last);
      if (!length) return next;
      if (*length == 0) edits.replace(next + 1, next + 1, "amp;");
      scan = next + std::max<size_t>(*length, 1);
    } else if (next + 1 == text.size()) {
      return last ? text.size() : next;
    } else if (text[next + 1] == '!' || text[next + 1] == '?') {
      return takeMarkup(next, last, edits);
    } else {
      scan = next + 1;
    }
  }
}

size_t XmlMending::takeMarkup(size_t at, bool last, Edits &edits) {
  const std::string_view rest = edits.text.substr(at);
  if (rest[1] == '!') {
    const Match comment = match(rest, "<!--", last), data = match(rest, "<![CDATA[", last);
    if (comment == Match::Undecided || data == Match::Undecided) return at;
    state_ = comment == Match::Yes ? State::Comment : data == Match::Yes ? State::Data : State::DocumentType;
    brackets_ = 0;
    quote_ = 0;
    return at + (comment == Match::Yes ? 4 : data == Match::Yes ? 9 : 2);
  }
  const Match declaration = match(rest.substr(0, 5), "<?xml", last);
  if (declaration == Match::Undecided || (declaration == Match::Yes && rest.size() < 6 && !last)) return at;
  const bool declares = declaration == Match::Yes && rest.size() > 5 && (isBlank(rest[5]) || rest[5] == '?');
  state_ = declares ? State::Declaration : State::Instruction;
  if (declares) edits.replace(at, at + 5, "     ");
  return at + (declares ? 5 : 2);
}

size_t XmlMending::takeInside(size_t at, bool last, Edits &edits) {
  if (state_ == State::DocumentType) return takeDocumentType(at, last, edits.text);
  const std::string_view end = state_ == State::Data                                          ? "]]>"
                               : state_ == State::Instruction || state_ == State::Declaration ? "?>"
                                                                                              : "-->";
  const std::string_view text = edits.text;
  const size_t found = text.find(end, at);
  const size_t next = found != text.npos ? found + end.size()
                      : last             ? text.size()
                                         : std::max(at, text.size() - std::min(text.size(), end.size() - 1));
  if (state_ == State::Declaration) {
    // Its line breaks stay, so that Expat says where a fault lies as the server wrote it.
    std::string blanks(text.substr(at, next - at));
    for (char &c : blanks) c = c == '\n' || c == '\r' ? c : ' ';
    edits.replace(at, next, blanks);
  }
  if (found != text.npos) state_ = state_ == State::TypeComment ? State::DocumentType : State::Text;
  return next;
}

size_t XmlMending::takeDocumentType(size_t at, bool last, std::string_view text) {
  while (at < text.size()) {
    at = std::min(text.find_first_of(quote_ ? std::string_view(&quote_, 1) : "\"'[]<>", at), text.size());
    if (at == text.size()) break;
    const char c = text[at];
    if (quote_) {
      quote_ = 0;
    } else if (c == '<') {
      const Match comment = match(text.substr(at), "<!--", last);
      if (comment == Match::Undecided) break;
      if (comment == Match::Yes) {
        state_ = State::TypeComment;
        return at + 4;
      }
    } else if (c == '"' || c == '\'') {
      quote_ = c;
    } else if (c == '[') {
      ++brackets_;
    } else if (c == ']') {
      brackets_ -= brackets_ > 0;
    } else if (c == '>' && brackets_ == 0) {
      state_ = State::Text;
      return at + 1;
    }
    ++at;
  }
  return at;
}

} // namespace Cloud
