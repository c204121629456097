#include "util/xml.h"

#include "base/strings.h"
#include "base/utf8.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Cloud {

namespace {

enum class Kind { Start, End, Empty, Text, Data, Declaration, Other, Malformed, Done };

struct Token {
  Kind kind = Kind::Done;
  /// The qualified name of a tag; the characters of text or of a CDATA section.
  std::string_view value;
  /// Where the token ends.
  size_t end = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

/// What lies between `open` and the next `close`.
Token enclosed(std::string_view text, size_t at, std::string_view open, std::string_view close, Kind kind) {
  const size_t end = text.find(close, at + open.size());
  if (end == text.npos) return {Kind::Malformed};
  return {kind, text.substr(at + open.size(), end - at - open.size()), end + close.size()};
}

/// A document type declaration ends at the first ">" outside quotes and its internal subset.
Token declaration(std::string_view text, size_t at) {
  char quote = 0;
  int brackets = 0;
  for (size_t i = at + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == ']') {
      brackets += c == '[' ? 1 : -1;
    } else if (c == '>' && brackets == 0) {
      return {Kind::Declaration, {}, i + 1};
    }
  }
  return {Kind::Malformed};
}

/// The name ends at a blank, "/" or ">"; the attributes are skipped, with ">" inside their quotes.
Token tag(std::string_view text, size_t at) {
  const bool closing = text.substr(at, 2) == "</";
  const size_t nameAt = at + (closing ? 2 : 1);
  size_t i = nameAt;
  while (i < text.size() && !isBlank(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '<') ++i;
  const std::string_view name = text.substr(nameAt, i - nameAt);
  if (name.empty()) return {Kind::Malformed};
  for (char quote = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'') {
      if (closing) return {Kind::Malformed};
      quote = c;
    } else if (c == '<') {
      return {Kind::Malformed};
    } else if (c == '>') {
      const bool empty = !closing && text[i - 1] == '/';
      return {closing ? Kind::End : empty ? Kind::Empty : Kind::Start, name, i + 1};
    }
  }
  return {Kind::Malformed};
}

Token tokenAt(std::string_view text, size_t at) {
  if (at >= text.size()) return {Kind::Done, {}, at};
  if (text[at] != '<') {
    const size_t end = std::min(text.find('<', at), text.size());
    return {Kind::Text, text.substr(at, end - at), end};
  }
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("<!--")) return enclosed(text, at, "<!--", "-->", Kind::Other);
  if (rest.starts_with("<?")) return enclosed(text, at, "<?", "?>", Kind::Other);
  if (rest.starts_with("<![CDATA[")) return enclosed(text, at, "<![CDATA[", "]]>", Kind::Data);
  if (rest.starts_with("<!DOCTYPE")) return declaration(text, at);
  if (rest.starts_with("<!")) return {Kind::Malformed};
  return tag(text, at);
}

std::string_view localName(std::string_view qualified) { return qualified.substr(qualified.find(':') + 1); }

/// Far deeper than any answer of a service, and a bound on what checking the document holds.
constexpr size_t kMaxDepth = 10'000;

/// Whether the text is one element, with matching tags within, and only blanks, comments and declarations around it.
bool wellFormed(std::string_view text) {
  std::vector<std::string_view> open;
  bool seenTop = false;
  for (size_t at = 0;;) {
    const Token token = tokenAt(text, at);
    at = token.end;
    switch (token.kind) {
    case Kind::Done: return seenTop && open.empty();
    case Kind::Malformed: return false;
    case Kind::Start:
    case Kind::Empty:
      if (open.empty() && std::exchange(seenTop, true)) return false;
      if (token.kind == Kind::Start) open.push_back(token.value);
      if (open.size() > kMaxDepth) return false;
      break;
    case Kind::End:
      if (open.empty() || open.back() != token.value) return false;
      open.pop_back();
      break;
    case Kind::Text:
    case Kind::Data:
      if (open.empty() && (token.kind == Kind::Data || !isBlank(token.value))) return false;
      break;
    case Kind::Declaration:
      if (seenTop) return false;
      break;
    case Kind::Other: break;
    }
  }
}

struct Element {
  std::string_view qualifiedName, content;
};

/// Takes the content of the element whose start tag ends at `at`, and moves `at` past its end tag. The document was
/// checked whole, so the element ends where its depth does.
std::string_view takeContent(std::string_view content, size_t &at) {
  const size_t contentAt = at;
  size_t contentEnd = at;
  for (size_t depth = 1; depth > 0 && at < content.size();) {
    const Token inner = tokenAt(content, at);
    contentEnd = at;
    at = inner.end;
    depth += inner.kind == Kind::Start ? 1 : inner.kind == Kind::End ? -1 : 0;
  }
  return content.substr(contentAt, contentEnd - contentAt);
}

/// Calls `visit` with each child element of `content` until it returns false; false when it did.
template <class Visit>
bool forEachChild(std::string_view content, Visit visit) {
  for (size_t at = 0; at < content.size();) {
    const Token token = tokenAt(content, at);
    at = token.end;
    if (token.kind == Kind::Empty && !visit(Element{token.value, {}})) return false;
    if (token.kind == Kind::Start && !visit(Element{token.value, takeContent(content, at)})) return false;
  }
  return true;
}

/// Line ends become line feeds; with `references`, the predefined and the numeric ones are replaced, and any other
/// stays as it is.
std::string decoded(std::string_view text, bool references) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  constexpr size_t kLongestReference = 12;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    const size_t end = references && c == '&' ? text.find(';', i) : text.npos;
    if (end == text.npos || end - i > kLongestReference) {
      out += c;
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    const size_t before = out.size();
    for (const auto &[entity, character] : kNamed)
      if (name == entity) out += character;
    if (name.starts_with('#') && name.size() > 1) {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      uint32_t code = 0;
      const auto [last, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (fault == std::errc() && last == digits.data() + digits.size() && !digits.empty() && code > 0 &&
          code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
        Util::appendCharacter(out, code);
    }
    if (out.size() == before)
      out += c;
    else
      i = end;
  }
  return out;
}

/// The declaration's encoding, in lower case; empty without one.
std::string declaredEncoding(std::string_view text) {
  if (!text.starts_with("<?xml")) return "";
  const std::string_view declaration = text.substr(0, text.find("?>"));
  const size_t name = declaration.find("encoding");
  const size_t open = declaration.find_first_of("\"'", name);
  if (name == declaration.npos || open == declaration.npos) return "";
  const size_t close = declaration.find(declaration[open], open + 1);
  return close == declaration.npos ? "" : Util::lowerCased(declaration.substr(open + 1, close - open - 1));
}

/// UTF-16 with a byte order mark, and Latin-1 by its declaration, in UTF-8; the same text in any other case.
std::shared_ptr<const std::string> inUtf8(std::shared_ptr<const std::string> text) {
  const std::string_view bytes = *text;
  const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
  std::string converted;
  if (little || big) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto unit = [&](size_t at) -> char32_t {
        const auto high = static_cast<uint8_t>(bytes[at + (little ? 1 : 0)]);
        const auto low = static_cast<uint8_t>(bytes[at + (little ? 0 : 1)]);
        return static_cast<char32_t>(high << 8 | low);
      };
      char32_t code = unit(i);
      if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
        i += 2;
      }
      Util::appendCharacter(converted, code >= 0xD800 && code <= 0xDFFF ? Util::kReplacement : code);
    }
  } else if (const std::string encoding = declaredEncoding(bytes); encoding == "iso-8859-1" || encoding == "latin1") {
    for (const char byte : bytes) Util::appendCharacter(converted, static_cast<uint8_t>(byte));
  } else {
    return text;
  }
  return std::make_shared<const std::string>(std::move(converted));
}

} // namespace

Xml Xml::parse(std::shared_ptr<const std::string> text) {
  Xml xml;
  text = inUtf8(std::move(text));
  std::string_view content = *text;
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  if (!wellFormed(content)) return xml;
  xml.content_ = content;
  xml.text_ = std::move(text);
  return xml;
}

Xml Xml::operator[](std::string_view name) const {
  Xml found;
  each(name, [&](const Xml &child) {
    found = child;
    return false;
  });
  return found;
}

bool Xml::each(std::string_view name, const std::function<bool(const Xml &)> &visit) const {
  if (!text_) return true;
  return forEachChild(content_, [&](const Element &element) {
    if (localName(element.qualifiedName) != name) return true;
    Xml child;
    child.text_ = text_;
    child.content_ = element.content;
    return visit(child);
  });
}

std::string Xml::text() const {
  size_t children = 0;
  std::optional<std::string_view> blank;
  for (size_t at = 0; at < content_.size();) {
    const Token token = tokenAt(content_, at);
    at = token.end;
    if (token.kind == Kind::Data) return decoded(token.value, false);
    if (token.kind == Kind::Text && !isBlank(token.value)) return decoded(token.value, true);
    if (token.kind == Kind::Text) blank = token.value;
    if (token.kind != Kind::Other) ++children;
    if (token.kind == Kind::Start) takeContent(content_, at);
  }
  return blank && children == 1 ? decoded(*blank, true) : "";
}

} // namespace Cloud
