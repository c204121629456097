/*
 * Provides the text helpers for formatting, trimming, splitting, parsing and masking, none of
 * which keeps state between calls. Letter case is changed by plain ASCII arithmetic, so the locale
 * has no say in it. Most helpers build their result apart and hand it over at the end. Masking is
 * the most involved: it copies a text one character at a time and asks the private helpers whether
 * a secret starts at the point just reached.
 */
#include "base/strings.h"

#include "base/platform.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>

namespace Util {
namespace {

constexpr size_t kNone = std::string_view::npos;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char unescaped(char c) {
  const size_t control = std::string_view("anrt").find(c);
  // The position in "anrt" picks the control character; any other character, such as a quote or a
  // backslash, stands for itself.
  return control == kNone ? c : "\a\n\r\t"[control];
}

/// The length of the user information that `url`, given without its scheme, starts with.
size_t userInfoLength(std::string_view url) {
  // In a command line, an @ in a later word must not count as part of this URL.
  url = url.substr(0, url.find_first_of(kWhitespace));
  const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  // The last @ counts, as a password may hold one itself: "user:p@ss@host/x" gives 9, the length
  // of "user:p@ss".
  if (const size_t at = authority.rfind('@'); at != kNone) return at;
  // What follows the colon is no port, so it is a password with an unescaped slash, as S3 keys have.
  const size_t colon = authority.find(':');
  // In "host:80/a@b" only digits follow the colon, so it is a port and nothing is hidden. In
  // "KEY:ab/cd@bucket" the authority stops at "KEY:ab", which has no port, so the search goes on
  // to the @ and gives 9.
  const bool hasPort = !authority.ends_with(':') && authority.find_first_not_of("0123456789", colon + 1) == kNone;
  // A leading bracket marks an IPv6 address, whose colons separate no password.
  const bool cutShort = colon != kNone && !url.starts_with('[') && !hasPort;
  const size_t at = url.rfind('@');
  return cutShort && at != kNone ? at : 0;
}

/// Whether `text` ends in "://", or in "libvlc://SCHEME/", which the rest of another URL follows.
bool endsBeforeAuthority(std::string_view text) {
  if (!text.ends_with('/')) return false;
  const size_t previous = text.substr(0, text.size() - 1).rfind('/');
  return text.ends_with("://") || text.substr(0, previous + 1).ends_with("libvlc://");
}

/// Whether `text` ends in the name of a query or cookie parameter that carries a secret.
bool endsInSecretName(std::string_view text) {
  constexpr std::string_view kEndings[] = {"tkn", "token",     "jwt",        "sid",  "auth",     "key",        "secret",
                                           "sig", "signature", "credential", "pass", "password", "passphrase", "pwd"};
  // Comparing only the ends also catches prefixed names such as "access_token" or
  // "X-Amz-Signature".
  return std::ranges::any_of(kEndings, [&](std::string_view ending) {
    return text.size() >= ending.size() && equalsIgnoreCase(text.substr(text.size() - ending.size()), ending);
  });
}

} // namespace

void appendFormatted(std::string &out, const char *format, va_list arguments) {
  va_list measured;
  // Measuring uses up a copy, so that `arguments` is still fresh for the second pass.
  va_copy(measured, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measured);
  va_end(measured);
  if (length <= 0) return;
  // This may move the string's memory, so no argument may point into `out`. The zero that
  // vsnprintf adds falls on the string's own terminator.
  out.resize(out.size() + length);
  std::vsnprintf(out.data() + out.size() - length, length + 1, format, arguments);
}

std::string formatString(const char *format, ...) {
  std::string text;
  va_list arguments;
  va_start(arguments, format);
  appendFormatted(text, format, arguments);
  va_end(arguments);
  return text;
}

void stringToLower(std::string &text) {
  std::transform(text.begin(), std::ranges::find(text, '\0'), text.begin(), lower);
}

std::string lowerCased(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), lower);
  return result;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return std::ranges::equal(a, b, {}, lower, lower); }

void stringTrim(std::string &text) { text = std::string(trimmed(text)); }

std::string_view trimmed(std::string_view text) {
  // For a text of nothing but white space the size replaces npos and the view becomes empty; npos
  // + 1 in the next line is then 0. The result still points into the caller's text.
  text.remove_prefix(std::min(text.find_first_not_of(kWhitespace), text.size()));
  return text.substr(0, text.find_last_not_of(kWhitespace) + 1);
}

size_t replace(std::string &text, std::string_view needle, std::string_view replacement) {
  if (needle.empty()) return 0;
  std::string result;
  size_t count = 0;
  size_t from = 0;
  // The search resumes behind each match, so "aa" is found once in "aaa" and the last "a" is kept.
  for (size_t at; (at = text.find(needle, from)) != kNone; from = at + needle.size(), ++count) {
    result.append(text, from, at - from).append(replacement);
  }
  if (count) text = std::move(result.append(text, from));
  return count;
}

void splitString(std::string_view text, char separator, std::deque<std::string> &pieces) {
  // Collected apart, so that `text` may be a view of one of the old `pieces`. An empty text gives
  // one empty piece.
  std::deque<std::string> result;
  for (size_t at; (at = text.find(separator)) != kNone; text.remove_prefix(at + 1))
    result.emplace_back(text.substr(0, at));
  result.emplace_back(text);
  pieces = std::move(result);
}

bool stringScan(std::string_view input, std::string_view pattern, std::deque<std::string> &values) {
  values.clear();
  size_t placeholder = pattern.find('%');
  if (placeholder == kNone || !input.starts_with(pattern.substr(0, placeholder))) return false;
  while (true) {
    input.remove_prefix(placeholder);
    pattern.remove_prefix(std::min(placeholder + 2, pattern.size()));
    placeholder = pattern.find('%');
    // A value ends where the literal text before the next placeholder begins. "host:80" with
    // "%s:%d" gives "host" and "80"; plain "host" stores "host" but returns false, as the colon is
    // not found.
    const size_t end = placeholder == kNone ? kNone : input.find(pattern.substr(0, placeholder));
    values.emplace_back(input.substr(0, end));
    if (end == kNone) return placeholder == kNone;
    input.remove_prefix(end);
  }
}

void shellSplit(std::string_view line, std::deque<std::string> &args) {
  args.clear();
  std::string arg;
  char openQuote = 0;
  bool hadQuotes = false;
  const auto finishArg = [&] {
    // Quotes make even an empty argument count, while a run of spaces adds none: a "" 'b c' gives
    // three arguments, the second of them empty.
    if (std::exchange(hadQuotes, false) || !arg.empty()) args.push_back(std::exchange(arg, {}));
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Checked before the quotes, so an escape works inside both kinds, unlike in a shell's single
    // quotes. A backslash at the very end is dropped.
    if (c == '\\') {
      if (++i < line.size()) arg += unescaped(line[i]);
    } else if (openQuote ? c == openQuote : c == '"' || c == '\'') {
      // Inside one kind of quote the other kind is an ordinary character.
      openQuote = openQuote ? '\0' : c;
      hadQuotes = true;
    } else if (c == ' ' && !openQuote) {
      finishArg();
    } else {
      arg += c;
    }
  }
  finishArg();
}

bool stringToBool(std::string_view text) {
  std::string word;
  // Four characters decide, white space left out, so "continue" is read as "cont" and is true.
  for (size_t i = 0; i < text.size() && word.size() < 4; ++i) {
    if (kWhitespace.find(text[i]) == kNone) word += lower(text[i]);
  }
  return word.starts_with('1') || word.starts_with("yes") || word == "true" || word == "cont";
}

int64_t leadingInteger(std::string_view text) {
  text = trimmed(text);
  // from_chars accepts a minus but no plus. In "+-5" the plus stays, so that the text gives 0 and
  // not -5.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  int64_t number = 0;
  // from_chars leaves `number` alone when it fails: no digits keep the 0, and an overflow needs
  // its limit chosen by sign.
  if (std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc::result_out_of_range) {
    return text.starts_with('-') ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return number;
}

double leadingDouble(std::string_view text) {
  // The copy supplies the terminating zero that a view need not have.
  return text.empty() ? 0 : Platform::readDouble(std::string(text).c_str());
}

std::string maskSecrets(std::string_view text) {
  std::string masked;
  while (!text.empty()) {
    masked += text.front();
    text.remove_prefix(1);
    size_t secretLength = 0;
    if (endsBeforeAuthority(masked)) {
      secretLength = userInfoLength(text);
    } else if (masked.back() == '=' && endsInSecretName(std::string_view(masked).substr(0, masked.size() - 1))) {
      secretLength = std::min(text.find_first_of("&# \t\r\n"), text.size());
    }
    if (secretLength) masked += kMasked;
    text.remove_prefix(secretLength);
  }
  return masked;
}

} // namespace Util
