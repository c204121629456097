// The lenient reader of JSON text. It has no error result: what it cannot place, it skips.
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <utility>

namespace JSON {
namespace {

// Negative, so it cannot equal a byte: both sources give bytes as 0 to 255.
constexpr int kEnd = std::char_traits<char>::eof();

// Bytes already in memory. StreamSource offers the same operations, so TextReader works on either;
// they differ in how a string ends inside an escape.
struct BufferSource {
  static constexpr bool kQuoteEndsByteEscape = true;

  int peek() const { return rest.empty() ? kEnd : static_cast<uint8_t>(rest.front()); }
  int take() {
    const int c = peek();
    if (c != kEnd) rest.remove_prefix(1);
    return c;
  }
  // With fewer bytes left than an escape needs, the rest is dropped, so the string ends there and
  // fromString() counts those bytes as consumed.
  void endIfShorterThan(size_t length) {
    if (rest.size() < length) rest = {};
  }

  std::string_view rest;
};

struct StreamSource {
  static constexpr bool kQuoteEndsByteEscape = false;

  // A stream that failed to open is not good, so it reads as empty text.
  int peek() const { return stream.good() ? stream.peek() : kEnd; }
  int take() { return peek() == kEnd ? kEnd : stream.get(); }
  void endIfShorterThan(size_t) {}

  std::istream &stream;
};

bool isDigit(int c) { return c >= '0' && c <= '9'; }

/// Anything but a hexadecimal digit counts as 0.
uint32_t hexDigit(char c) {
  uint32_t digit = 0;
  std::from_chars(&c, &c + 1, digit, 16);
  return digit;
}

/// Collects the bytes of a string, joining UTF-16 surrogate pairs.
class StringBuilder {
public:
  void addByte(uint32_t byte) {
    flushSurrogate();
    text += static_cast<char>(byte);
  }

  void addUtf16(uint32_t unit) {
    // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The exchange clears the
    // waiting half, so the flush below adds nothing.
    if (highSurrogate && (unit & 0xFC00) == 0xDC00) {
      unit = 0x10000 + ((std::exchange(highSurrogate, 0) & 0x3FF) << 10) + (unit & 0x3FF);
    }
    flushSurrogate();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate = unit;
    } else {
      Util::appendCharacter(text, unit);
    }
  }

  std::string finish() {
    flushSurrogate();
    return std::move(text);
  }

private:
  // A high surrogate without a partner is written by itself, in front of whatever comes next.
  void flushSurrogate() {
    if (highSurrogate) Util::appendCharacter(text, std::exchange(highSurrogate, 0));
  }

  std::string text;
  uint32_t highSurrogate = 0;
};

/// The pieces of a number. Skipped bytes may lie between them, so it is converted only at its end.
struct Number {
  /// An integer, unless it has a point or an exponent or is too large for one.
  Value toValue(bool negative) const {
    // The leading 0 lets ".5" parse as 0.5. 9223372036854775808 does not fit an integer, so it
    // becomes a double unless it is negative.
    std::string text = (negative ? "-0" : "0") + whole;
    int64_t integer = 0;
    const bool fits = std::from_chars(text.data(), text.data() + text.size(), integer).ec == std::errc();
    if (fits && fraction.empty() && exponent.empty()) return integer;
    return Util::leadingDouble(text.append(fraction).append(exponent));
  }

  std::string whole;
  std::string fraction; ///< With its point.
  std::string exponent; ///< With its "e".
};

// Each read() owns a Level and repeats step() on it, and a nested value is a nested read(). The
// source and `tooDeep` are shared, so nesting too deep stops all levels and keeps what was read.
template <typename Source>
class TextReader {
public:
  explicit TextReader(Source &source) : source(source) {}

  /// Stops in front of a comma or closing bracket that belongs to an enclosing container.
  void read(Value &value, unsigned depth = 0) {
    value.unset();
    Level level{value, depth};
    while (!tooDeep && step(level)) {
    }
    // An integer here is the 0 that extendNumber() stored to mark a number in progress; its pieces
    // are converted now.
    if (value.isInt()) value = level.number.toValue(level.negative);
  }

private:
  struct Level {
    Value &value;
    unsigned depth;
    bool inObject = false;
    bool inArray = false;
    bool negative = false;
    Number number = {};
  };

  /// Handles the next character; false once the value is complete.
  bool step(Level &level) {
    // The character is taken later, so that a comma or bracket of an enclosing container stays for
    // the level that owns it. In [1,2] the read of 1 stops at the comma; the array's level takes
    // it and appends 2.
    const int c = source.peek();
    const bool inContainer = level.inArray || level.inObject;
    if (c == kEnd || (c == ',' && !inContainer) || (c == ']' && !level.inArray) || (c == '}' && !level.inObject)) {
      return false;
    }
    source.take();
    switch (c) {
    case ']':
    case '}': return false;
    case '"':
    case '\'': return readQuoted(level, c);
    case 't':
    case 'T': return finishWord(level, true);
    case 'f':
    case 'F': return finishWord(level, false);
    case 'n':
    case 'N': return finishWord(level, std::nullopt);
    case '[':
    case '{': openContainer(level, c == '['); break;
    case ',':
      // The element exists before it is read, so [1,] has a second, unset element.
      if (level.inArray) read(level.value.append(), level.depth + 1);
      break;
    case '-': level.negative = true; break;
    default:
      // Spaces and colons match nothing here and are skipped, which is how a member's value is
      // found after its key.
      if (c == '.' || isDigit(c)) extendNumber(level, static_cast<char>(c));
    }
    return true;
  }

  void openContainer(Level &level, bool isArray) {
    if (level.depth >= kMaxDepth) {
      tooDeep = true;
    } else if (isArray) {
      level.inArray = true;
      // The first element has no comma before it, so it is read at once. For [] that read finds
      // nothing and the element is removed again, which leaves an empty array.
      Value &first = level.value.append();
      read(first, level.depth + 1);
      if (first.type() == T_UNSET) level.value.makeArray().pop_back();
    } else {
      level.inObject = true;
      level.value.makeObject();
    }
  }

  /// A key with its member inside an object, else a string that completes the value.
  bool readQuoted(Level &level, int quote) {
    std::string text = readString(quote);
    if (level.inObject) {
      read(level.value[text], level.depth + 1);
    } else {
      level.value = std::move(text);
    }
    return level.inObject;
  }

  /// Only the first letter of true, false and null counts.
  bool finishWord(Level &level, std::optional<bool> truth) {
    level.value.null();
    if (truth) level.value = *truth;
    for (int c = source.peek(); c != kEnd && c != ',' && c != ']' && c != '}'; c = source.peek()) source.take();
    return false;
  }

  void extendNumber(Level &level, char c) {
    Number &number = level.number;
    if (!level.value.isInt()) {
      level.value = 0;
      // A minus sign is noted in the level, not in the pieces, so this reset does not lose it.
      number = {};
    }
    // A second point starts the fraction over: 1.2.3 gives 1.3.
    if (c == '.') number.fraction.clear();
    (c == '.' || !number.fraction.empty() ? number.fraction : number.whole) += c;
    if (source.peek() == 'e' || source.peek() == 'E') readExponent(level);
  }

  void readExponent(Level &level) {
    std::string exponent(1, static_cast<char>(source.take()));
    if (source.peek() == '+' || source.peek() == '-') exponent += static_cast<char>(source.take());
    while (isDigit(source.peek())) exponent += static_cast<char>(source.take());
    // Without digits the exponent is dropped, though its characters are consumed: 1e+ stays the
    // integer 1.
    if (isDigit(exponent.back())) level.number.exponent = exponent;
  }

  std::string readString(int quote) {
    StringBuilder text;
    for (int c = source.take(); c != quote && c != kEnd; c = source.take()) {
      if (c != '\\') {
        text.addByte(c);
      } else if (!readEscape(text, quote)) {
        break;
      }
    }
    return text.finish();
  }

  /// False if the string ends inside the escape.
  bool readEscape(StringBuilder &text, int quote) {
    const int c = source.take();
    if (c == kEnd) return false;
    if (c == 'u') {
      const auto unit = readHex(4, quote);
      if (unit) text.addUtf16(*unit);
      return unit.has_value();
    }
    if (c == 'x') {
      // In a stream the quote does not stop this escape and counts as a digit of value 0.
      const auto byte = readHex(2, Source::kQuoteEndsByteEscape ? quote : kEnd);
      if (byte) text.addByte(*byte);
      return byte.has_value();
    }
    const size_t control = std::string_view("bfnrt").find(static_cast<char>(c));
    // Letters and control characters pair up by position; another character, such as a quote or
    // backslash, stands for itself.
    text.addByte(control == std::string_view::npos ? c : "\b\f\n\r\t"[control]);
    return true;
  }

  std::optional<uint32_t> readHex(size_t digits, int stop) {
    source.endIfShorterThan(digits);
    uint32_t number = 0;
    while (digits--) {
      const int c = source.take();
      // The closing quote has been consumed by now, so the string has to end here; the empty
      // result tells the callers so.
      if (c == stop || c == kEnd) return std::nullopt;
      number = number << 4 | hexDigit(static_cast<char>(c));
    }
    return number;
  }

  Source &source;
  bool tooDeep = false;
};

template <typename Source>
Value readValue(Source &source) {
  Value value;
  TextReader<Source>(source).read(value);
  return value;
}

} // namespace

Value::Value(ParseTag, std::string_view text) { fromString(text); }
Value::Value(ParseTag, const char *data, size_t length) { fromString(data, length); }
Value::Value(std::istream &stream) { fromStream(stream); }

// The text is read into a new value before this one is replaced, so it may lie in this value's own
// string.
size_t Value::fromString(std::string_view text) {
  BufferSource source{text};
  *this = readValue(source);
  return text.size() - source.rest.size();
}

// A null pointer counts as empty text, whatever the length.
size_t Value::fromString(const char *data, size_t length) { return fromString({data, data ? length : 0}); }

void Value::fromStream(std::istream &stream) {
  StreamSource source{stream};
  *this = readValue(source);
}

Value fromString(std::string_view text) { return Value(parse, text); }

Value fromString(const char *data, size_t length) { return Value(parse, data, length); }

Value fromFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return Value(file);
}

} // namespace JSON
