/*
 * Checks a JSON text once, then answers each question by scanning that text again. `Json::parse`
 * repairs the text, lets `Checker` accept or refuse it, and keeps a view of the value next to
 * shared ownership of the text. The scanning helpers do no checking of their own and rely on the
 * text having passed. `walk` is the one place that steps through objects and arrays, and member
 * lookup, item visits and member lists are built on it. The JSON library is called again only to
 * decode strings with escapes and to write out plain values.
 */
#include "util/json.h"

#include "util/text.h"

#include <nlohmann/json.hpp>

namespace Cloud {

namespace {

/// Writing a value out recurses, so its depth must not be the sender's choice.
constexpr int kMaxDepth = 128;

/// Checks a text without building anything of it.
class Checker : public nlohmann::json_sax<nlohmann::json> {
public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t &) override { return true; }
  bool string(string_t &) override { return true; }
  bool binary(binary_t &) override { return true; }
  // Returning false stops the parser without a call to `parse_error`, so a text that nests too
  // deep fails with an empty `fault_`. The 128th open container is accepted, the 129th is not.
  bool start_object(std::size_t) override { return ++depth_ <= kMaxDepth; }
  bool key(string_t &) override { return true; }
  bool end_object() override { return --depth_ >= 0; }
  bool start_array(std::size_t) override { return ++depth_ <= kMaxDepth; }
  bool end_array() override { return --depth_ >= 0; }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &fault) override {
    // What was last read may be a secret.
    const std::string_view what = fault.what();
    fault_ = what.substr(what.find("] ") + 2);
    fault_ = fault_.substr(0, fault_.find("; last read"));
    return false;
  }

  /// Whether the text is one JSON value nested no deeper than the limit; `fault` is told why it is not JSON.
  static bool check(std::string_view text, std::string &fault) {
    Checker checker;
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &checker);
    fault = std::move(checker.fault_);
    return ok;
  }

private:
  int depth_ = 0;
  std::string fault_;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t blankEnd(std::string_view text, size_t at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

/// Where the value that begins at `at` ends, in a text that has been checked.
size_t valueEnd(std::string_view text, size_t at) {
  if (text[at] == '"') {
    for (size_t i = at + 1; i < text.size(); ++i) {
      // The character after a backslash is skipped, so that an escaped quotation mark does not end
      // the string.
      if (text[i] == '\\')
        ++i;
      else if (text[i] == '"')
        return i + 1;
    }
    return text.size();
  }
  // Both kinds of bracket share one counter, which is enough because a checked text has them
  // properly matched.
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      // A string is stepped over whole, since brackets inside it do not count; the 1 taken off is
      // added back by the loop. This call handles a string, so recursion goes no deeper, however
      // far the value nests.
      if (c == '"')
        i = valueEnd(text, i) - 1;
      else if (c == '{' || c == '[')
        ++depth;
      else if ((c == '}' || c == ']') && --depth == 0)
        return i + 1;
    }
    return text.size();
  }
  // Numbers, true, false and null have no closing mark and run up to a blank, a comma or a
  // bracket.
  size_t i = at;
  while (i < text.size() && !isBlank(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}') ++i;
  return i;
}

/// The code of a "\uXXXX" escape that begins at `at`.
std::optional<uint32_t> escapeAt(std::string_view text, size_t at) {
  if (text.substr(at, 2) != "\\u" || text.size() < at + 6) return std::nullopt;
  uint32_t code = 0;
  for (const char c : text.substr(at + 2, 4)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    code = code * 16 + static_cast<uint32_t>(digit);
  }
  return code;
}

bool isHighSurrogate(std::optional<uint32_t> code) { return code && *code >= 0xD800 && *code <= 0xDBFF; }
bool isLowSurrogate(std::optional<uint32_t> code) { return code && *code >= 0xDC00 && *code <= 0xDFFF; }

/// Puts "\ufffd", which is as long, in place of each escape of a lone surrogate; returns whether there was one.
bool replaceLoneSurrogates(std::string_view text, std::string *out) {
  bool found = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const auto code = escapeAt(text, i);
    // The second escape is looked up only when the first was complete, so `i + 6` is at most the
    // size of the text and `substr` does not throw.
    if (isHighSurrogate(code) && isLowSurrogate(escapeAt(text, i + 6))) {
      // With the loop's own step this passes the 12 characters of a valid pair.
      i += 11;
    } else if (isHighSurrogate(code) || isLowSurrogate(code)) {
      found = true;
      if (!out) return true;
      out->replace(i, 6, "\\ufffd");
      i += 5;
    } else {
      ++i;
    }
  }
  return found;
}

/// The text with U+FFFD in place of what is not UTF-8 and of lone surrogates; the same text when it has neither.
std::shared_ptr<const std::string> repaired(std::shared_ptr<const std::string> text) {
  // A first pass without output finds out whether a copy is needed at all.
  if (isUtf8(*text) && !replaceLoneSurrogates(*text, nullptr)) return text;
  auto copy = std::make_shared<std::string>(repairUtf8(*text));
  // The copy is read and changed at the same time. That works because each replacement has the
  // length of what it replaces, so the view stays valid.
  replaceLoneSurrogates(*copy, copy.get());
  return copy;
}

std::string decodedString(std::string_view quoted) {
  // Without a backslash the characters between the quotation marks are the value itself, and no
  // parser is needed.
  if (quoted.find('\\') == quoted.npos) return std::string(quoted.substr(1, quoted.size() - 2));
  return nlohmann::json::parse(quoted).get<std::string>();
}

/// Without the blanks between the parts.
std::string compact(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // Strings are copied whole, which keeps the blanks inside them; everything else goes one
    // character at a time.
    const size_t end = text[i] == '"' ? valueEnd(text, i) : i + 1;
    if (!isBlank(text[i])) out += text.substr(i, end - i);
    i = end;
  }
  return out;
}

} // namespace

std::optional<Json> Json::parse(std::shared_ptr<const std::string> text, std::string *fault) {
  // The repair comes before the check, since the parser refuses invalid UTF-8 and lone surrogates,
  // and before any view is taken, since it may produce a new text.
  text = repaired(std::move(text));
  std::string why;
  const bool ok = Checker::check(*text, why);
  if (fault) *fault = std::move(why);
  if (!ok) return std::nullopt;
  Json json;
  const std::string_view whole = *text;
  const size_t start = blankEnd(whole, 0);
  json.value_ = whole.substr(start, valueEnd(whole, start) - start);
  // Moving the pointer leaves the string where it is, so `value_` still points into it.
  json.text_ = std::move(text);
  return json;
}

bool Json::walk(const std::function<bool(std::string_view, const Json &)> &visit) const {
  const bool object = value_.starts_with('{');
  // Plain values and an empty `Json` have nothing to visit, which counts as a completed walk.
  if (!object && !isArray()) return true;
  const std::string_view text = value_;
  for (size_t at = blankEnd(text, 1); at < text.size() && text[at] != '}' && text[at] != ']';) {
    std::string_view key;
    if (object) {
      const size_t keyEnd = valueEnd(text, at);
      key = text.substr(at, keyEnd - at);
      // Goes past blanks to the colon, over it, and past blanks to the value. In `{"a" : 1}` the
      // key ends at 4, the colon is at 5 and the value begins at 7.
      at = blankEnd(text, blankEnd(text, keyEnd) + 1);
    }
    const size_t end = valueEnd(text, at);
    Json value;
    // Each part shares ownership of the document, so it may outlive the value it was taken from.
    value.text_ = text_;
    value.value_ = text.substr(at, end - at);
    if (!visit(key, value)) return false;
    at = blankEnd(text, end);
    if (at < text.size() && text[at] == ',') at = blankEnd(text, at + 1);
  }
  return true;
}

Json::operator bool() const { return !value_.empty() && value_ != "null"; }

Json Json::operator[](std::string_view key) const {
  Json found;
  if (!value_.starts_with('{')) return found;
  // Walks to the end even after a match, so that a later duplicate wins. Keys are compared
  // decoded, so one written with escapes is found too. Each lookup costs a scan of the whole
  // object.
  walk([&](std::string_view quoted, const Json &value) {
    if (decodedString(quoted) == key) found = value;
    return true;
  });
  return found;
}

bool Json::each(const std::function<bool(const Json &)> &visit) const {
  return !isArray() || walk([&](std::string_view, const Json &item) { return visit(item); });
}

std::vector<std::pair<std::string, Json>> Json::members() const {
  std::vector<std::pair<std::string, Json>> members;
  if (value_.starts_with('{'))
    walk([&](std::string_view quoted, const Json &value) {
      members.emplace_back(decodedString(quoted), value);
      return true;
    });
  return members;
}

std::string Json::text() const {
  if (!*this) return "";
  if (value_.starts_with('"')) return decodedString(value_);
  if (value_.starts_with('{') || isArray()) return compact(value_);
  // Parsing and writing again brings numbers into one form: `1.50` becomes "1.5".
  return nlohmann::json::parse(value_).dump();
}

std::optional<uint64_t> Json::number() const {
  if (value_.starts_with('{') || isArray()) return std::nullopt;
  return parseDecimal(text());
}

// The string "true" counts as well, because `text` drops the quotation marks.
bool Json::isTrue() const { return !value_.starts_with('{') && !isArray() && text() == "true"; }

} // namespace Cloud
