// JSON::Value as text: the compact form and the indented one.
#include "base/json.h"
#include "base/strings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>

namespace JSON {
namespace {

// The two strings pair up by position: the letter to write for a byte is at the byte's index.
constexpr std::string_view kEscapedBytes = "\b\t\n\f\r\"\\";
constexpr std::string_view kEscapeLetters = "btnfr\"\\";

bool isPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

struct Character {
  uint32_t codePoint;
  size_t length;
};

/// The multi-byte UTF-8 sequence that `text` starts with, if it is whole.
std::optional<Character> leadingSequence(std::string_view text) {
  const auto lead = static_cast<uint8_t>(text[0]);
  if (lead < 0xC0 || lead > 0xF7) return std::nullopt;
  const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (text.size() < length) return std::nullopt;
  // The shift leaves the payload bits of the lead byte: 0xC3 0xA9 gives 3 << 6 | 0x29 = 0xE9.
  uint32_t codePoint = lead & (0x7F >> length);
  for (const char next : text.substr(1, length - 1)) {
    if ((next & 0xC0) != 0x80) return std::nullopt;
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  return Character{codePoint, length};
}

void writeUnicodeEscape(std::string &out, uint32_t codePoint) {
  if (codePoint >= 0x10000) {
    writeUnicodeEscape(out, 0xD800 | ((codePoint - 0x10000) >> 10 & 0x3FF));
    codePoint = 0xDC00 | (codePoint & 0x3FF);
  }
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += "0123456789ABCDEF"[codePoint >> shift & 0x0F];
}

void writeString(std::string &out, std::string_view text, bool raw) {
  out += '"';
  while (!text.empty()) {
    Character next{static_cast<uint8_t>(text[0]), 1};
    if (isPrintable(text[0]) && text[0] != '"' && text[0] != '\\') {
      out += text[0];
    } else if (const size_t escape = kEscapedBytes.find(text[0]); escape != std::string_view::npos) {
      out += {'\\', kEscapeLetters[escape]};
    } else {
      if (!raw) next = leadingSequence(text).value_or(next);
      writeUnicodeEscape(out, next.codePoint);
    }
    text.remove_prefix(next.length);
  }
  out += '"';
}

void writeDouble(std::string &out, double number, std::chars_format format, int precision) {
  // JSON has no infinity or NaN.
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  // With 10 decimals the longest fixed form takes 1 + 309 + 1 + 10 = 321 characters; a precision
  // above 29 might not fit.
  char text[340]; // the largest double has 309 digits before the point
  out.append(text, std::to_chars(text, std::end(text), number, format, precision).ptr);
}

// The separator goes in front of an entry and is empty for the first one, so none trails.
void writeSeparated(std::string &out, const auto &entries, std::string_view separator, const auto &writeEntry) {
  std::string_view before;
  for (const auto &entry : entries) {
    out += before;
    writeEntry(entry);
    before = separator;
  }
}

void writeKey(std::string &out, std::string_view key) {
  writeString(out, key, false);
  out += ':';
}

void writeCompact(std::string &out, const Value &value) {
  switch (value.type()) {
  // Inside a container an unset value has to become null to keep the text valid; at the top
  // toString() leaves it out.
  case T_NULL:
  case T_UNSET: out += "null"; break;
  case T_BOOL: out += value.asBool() ? "true" : "false"; break;
  case T_INT: out += std::to_string(value.asInt()); break;
  // The general form drops a zero fraction: 2.0 is written as 2 and read back as an integer.
  case T_DOUBLE: writeDouble(out, value.asDouble(), std::chars_format::general, 16); break;
  case T_STRING:
  case T_RAW: writeString(out, value.asStringRef(), value.type() == T_RAW); break;
  case T_ARRAY:
    out += '[';
    writeSeparated(out, value.elements(), ",", [&](const Value &element) { writeCompact(out, element); });
    out += ']';
    break;
  case T_OBJECT:
    out += '{';
    writeSeparated(out, value.members(), ",", [&](const auto &member) {
      writeKey(out, member.first);
      writeCompact(out, member.second);
    });
    out += '}';
    break;
  }
}

// Up to 1024 bytes, just the first 201 are checked, and for printable ASCII: a line break or an
// accented letter there makes the whole string count as data.
bool looksLikeData(std::string_view text) {
  return text.size() > 1024 || !std::ranges::all_of(text.substr(0, 201), isPrintable);
}

std::string lineBreak(size_t indent) { return std::string("\n").append(indent, ' '); }

void writePretty(std::string &out, const Value &value, size_t indent);

void writePrettyArray(std::string &out, const Value &array, size_t indent) {
  out += '[' + lineBreak(indent + 2);
  writeSeparated(out, array.elements(), ", ", [&](const Value &element) { writePretty(out, element, indent + 2); });
  out += lineBreak(indent) + ']';
}

void writePrettyObject(std::string &out, const Value &object, size_t indent) {
  const bool oneLine = object.size() <= 3 && object.isMember("len");
  out += oneLine ? "{" : '{' + lineBreak(indent + 2);
  // The separator may be a temporary string; it lives until writeSeparated() has returned, which
  // keeps the view valid.
  writeSeparated(out, object.members(), oneLine ? ", " : ',' + lineBreak(indent + 2), [&](const auto &member) {
    writeKey(out, member.first);
    writePretty(out, member.second, indent + 2);
  });
  out += oneLine ? "}" : lineBreak(indent) + '}';
}

// No switch on the type is needed, because asStringRef(), elements() and members() are empty for
// other types. Empty containers reach the last branch and come out as [] or {}; an unset value
// gives no text there, not even null.
void writePretty(std::string &out, const Value &value, size_t indent) {
  if (value.isDouble()) {
    writeDouble(out, value.asDouble(), std::chars_format::fixed, 10);
  } else if (looksLikeData(value.asStringRef())) {
    out += Util::formatString("\"%zu bytes of data\"", value.asStringRef().size());
  } else if (!value.elements().empty()) {
    writePrettyArray(out, value, indent);
  } else if (!value.members().empty()) {
    writePrettyObject(out, value, indent);
  } else {
    out += value.toString();
  }
}

} // namespace

std::string string_escape(std::string_view text, bool raw) {
  std::string out;
  writeString(out, text, raw);
  return out;
}

std::string Value::toString() const {
  std::string out;
  if (tag != T_UNSET) writeCompact(out, *this);
  return out;
}

std::string Value::toPrettyString(size_t indent) const {
  std::string out;
  writePretty(out, *this, indent);
  return out;
}

std::ostream &operator<<(std::ostream &out, const Value &value) {
  // asString() gives nothing for null, so the word is written here.
  return out << (value.isNull() ? "null" : value.asString());
}

} // namespace JSON
