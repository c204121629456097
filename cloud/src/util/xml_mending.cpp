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

/// Copies the text up to and with `end`, or of what may not be part of it when it has not come yet.
size_t copyUntil(std::string_view rest, std::string_view end, bool last, std::string &out, bool &found) {
  const size_t at = rest.find(end);
  found = at != rest.npos;
  const size_t size = found  ? at + end.size()
                      : last ? rest.size()
                             : rest.size() - std::min(rest.size(), end.size() - 1);
  out.append(rest.substr(0, size));
  return size;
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

std::string_view XmlMending::mended(std::string_view text, bool last, std::string &held) {
  std::string joined;
  if (!waiting_.empty()) {
    joined = std::exchange(waiting_, {});
    joined += text;
    text = joined;
  }
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    size_t taken = 0;
    if (state_ == State::Text) {
      const size_t plain = std::min(rest.find_first_of("<&"), rest.size());
      out.append(rest.substr(0, plain));
      if (plain < rest.size())
        taken = rest[plain] == '<' ? takeMarkup(rest.substr(plain), last, out)
                                   : takeReference(rest.substr(plain), last, out);
      at += plain;
      if (plain == rest.size()) break;
    } else {
      taken = takeInside(rest, last, out);
    }
    if (taken == 0) break;
    at += taken;
  }
  waiting_ = text.substr(at);
  held = std::move(out);
  return held;
}

size_t XmlMending::takeReference(std::string_view rest, bool last, std::string &out) {
  const std::optional<size_t> length = referenceLength(rest, last);
  if (!length) return 0;
  if (*length == 0) {
    out += "&amp;";
    return 1;
  }
  out.append(rest.substr(0, *length));
  return *length;
}

size_t XmlMending::takeMarkup(std::string_view rest, bool last, std::string &out) {
  if (rest.size() < 2 && !last) return 0;
  const char kind = rest.size() < 2 ? 0 : rest[1];
  std::string_view opening = rest.substr(0, 1);
  if (kind == '!') {
    const Match comment = match(rest, "<!--", last), data = match(rest, "<![CDATA[", last);
    if (comment == Match::Undecided || data == Match::Undecided) return 0;
    state_ = comment == Match::Yes ? State::Comment : data == Match::Yes ? State::Data : State::DocumentType;
    opening = rest.substr(0, comment == Match::Yes ? 4 : data == Match::Yes ? 9 : 2);
    brackets_ = 0;
    quote_ = 0;
  } else if (kind == '?') {
    const Match declaration = match(rest.substr(0, 5), "<?xml", last);
    if (declaration == Match::Undecided || (declaration == Match::Yes && rest.size() < 6 && !last)) return 0;
    if (declaration == Match::Yes && rest.size() > 5 && (isBlank(rest[5]) || rest[5] == '?')) {
      state_ = State::Declaration;
      out.append(5, ' ');
      return 5;
    }
    state_ = State::Instruction;
    opening = rest.substr(0, 2);
  } else {
    state_ = State::Tag;
    quote_ = 0;
  }
  out.append(opening);
  return opening.size();
}

size_t XmlMending::takeInside(std::string_view rest, bool last, std::string &out) {
  bool found = false;
  switch (state_) {
  case State::Comment:
  case State::Data:
  case State::Instruction:
  case State::TypeComment: {
    const std::string_view end = state_ == State::Data ? "]]>" : state_ == State::Instruction ? "?>" : "-->";
    const size_t taken = copyUntil(rest, end, last, out, found);
    if (found) state_ = state_ == State::TypeComment ? State::DocumentType : State::Text;
    return taken;
  }
  case State::Declaration: {
    std::string blanks;
    const size_t taken = copyUntil(rest, "?>", last, blanks, found);
    // Its line breaks stay, so that Expat says where a fault lies as the server wrote it.
    for (const char c : blanks) out += c == '\n' || c == '\r' ? c : ' ';
    if (found) state_ = State::Text;
    return taken;
  }
  case State::Tag:
  case State::DocumentType: return takeTagOrDocumentType(rest, last, out);
  case State::Text: break;
  }
  return 0;
}

size_t XmlMending::takeTagOrDocumentType(std::string_view rest, bool last, std::string &out) {
  const bool tag = state_ == State::Tag;
  size_t at = 0;
  while (at < rest.size()) {
    const std::string_view stops = quote_ ? (tag ? std::string_view("\"'&") : "\"'") : tag ? "\"'>" : "\"'[]<>";
    const size_t stop = std::min(rest.find_first_of(stops, at), rest.size());
    out.append(rest.substr(at, stop - at));
    at = stop;
    if (at == rest.size()) break;
    const char c = rest[at];
    if (c == '&') {
      const size_t taken = takeReference(rest.substr(at), last, out);
      if (taken == 0) break;
      at += taken;
      continue;
    }
    if (c == '<') {
      const Match comment = match(rest.substr(at), "<!--", last);
      if (comment == Match::Undecided) break;
      if (comment == Match::Yes) {
        out += "<!--";
        state_ = State::TypeComment;
        return at + 4;
      }
    } else if (quote_) {
      if (c == quote_) quote_ = 0;
    } else if (c == '"' || c == '\'') {
      quote_ = c;
    } else if (c == '[') {
      ++brackets_;
    } else if (c == ']') {
      brackets_ -= brackets_ > 0;
    } else if (c == '>' && (tag || brackets_ == 0)) {
      out += c;
      state_ = State::Text;
      return at + 1;
    }
    out += c;
    ++at;
  }
  return at;
}

} // namespace Cloud
