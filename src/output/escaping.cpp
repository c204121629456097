/*
 * Each function first applies a general encoding where there is one, then replaces the characters
 * which that leaves but the target place cannot hold.
 */
#include "output/escaping.h"

#include "base/encode.h"
#include "base/strings.h"

namespace Vesk {

namespace {

using Replacements = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Pairs apply in order, each to the result of those before.
std::string replaced(std::string text, Replacements replacements) {
  for (const auto &[from, to] : replacements) Util::replace(text, from, to);
  return text;
}

} // namespace

std::string escapedForUrl(std::string_view text) {
  // The general encoding keeps these, and each would end a cookie's value or an attribute.
  return replaced(Encodings::URL::encode(text), {{";", "%3b"}, {",", "%2c"}, {"'", "%27"}});
}

std::string escapedForMarkup(std::string_view text) {
  // The ampersand goes first, or "&lt;" would turn into "&amp;lt;".
  return replaced(std::string(text), {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&#39;"}});
}

std::string escapedForScript(std::string_view text) {
  const std::string literal = inlineJson(text);
  // Strips the quotes around the JSON string, as the caller's script supplies its own.
  return replaced(literal.substr(1, literal.size() - 2), {{"'", "\\u0027"}});
}

std::string inlineJson(const JSON::Value &value) { return replaced(value.toString(), {{"<", "\\u003C"}}); }

} // namespace Vesk
