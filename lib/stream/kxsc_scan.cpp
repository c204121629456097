/*
 * Decodes packed values straight from the viewed bytes. A value is a type byte and its body;
 * members of an object put a 2-byte name length and the name before each value. skipValue measures
 * a value, Walk uses it to step through a container, and Scan's lookups, counts and dumps run on
 * Walk. Views handed out start at a value but reach to the end of the enclosing bytes, so the type
 * and lengths decide where reading stops.
 */
#include "stream/kxsc_scan.h"

#include "base/json.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace KXSC {
namespace {

using Util::ByteReader;
using Util::Bytes;

/// Deeper nesting counts as broken, which bounds the recursion.
constexpr size_t kMaxDepth = 256;
constexpr size_t kLongestDumpedString = 250;

bool hasNames(uint8_t type) { return type == PackedObject || type == PackedAltObject; }
bool isContainer(uint8_t type) { return type == PackedArray || hasNames(type); }

/// Steps over `count` bytes or all that are left; the reader remembers the shortfall.
void skipAtMost(ByteReader &in, uint64_t count) {
  if (!in.skip(count)) in.skip(in.remaining());
}

/// The end of the bytes ends a container just as its marker does.
bool atContainerEnd(const ByteReader &in) { return ByteReader(in).bigEndian(std::min<size_t>(2, in.remaining())) == 0; }

// Demands a byte beyond the length field, since a name is never empty: a length of 0 reads as the
// container's end.
std::optional<Bytes> readName(ByteReader &in) { return in.remaining() > 2 ? in.lengthPrefixed(2) : std::nullopt; }

/// False for a broken value. One that is merely cut off is skipped, and leaves the reader failed.
bool skipValue(ByteReader &in, size_t depth = 0) {
  // Two bytes are the least asked for, so a null that is the very last byte is refused; isComplete
  // tests for that case itself.
  if (in.remaining() < 2 || depth > kMaxDepth) return false;
  const uint8_t type = in.u8();
  if (type == PackedNull) return true;
  if (type == PackedInt || type == PackedDouble) {
    skipAtMost(in, 8);
    return true;
  }
  if (type == PackedString) {
    const auto length = in.bigEndian(4);
    if (length) skipAtMost(in, *length);
    return length.has_value();
  }
  if (!isContainer(type)) return false;
  // A member cut off inside its value leaves no bytes, which counts as the end here, so the loop
  // finishes and only the reader's state tells of the loss.
  while (!atContainerEnd(in)) {
    if ((hasNames(type) && !readName(in)) || !skipValue(in, depth + 1)) return false;
  }
  skipAtMost(in, kPackedEnd.size());
  return true;
}

/// Walks the members of an object or the elements of an array; any other value has none.
class Walk {
public:
  enum class End { Marker, NameCutOff, BrokenValue };

  explicit Walk(Bytes container) : in_(container), type_(in_.u8()) {}

  bool next() {
    if (!isContainer(type_)) return false;
    // The value handed out last is stepped over only now, so a search that stops at its match
    // never has to measure it. The first call has nothing to skip.
    if (std::exchange(started_, true) && !skipValue(in_)) return stop(End::BrokenValue);
    if (atContainerEnd(in_)) return false;
    if (!hasNames(type_)) return true;
    const auto name = readName(in_);
    if (!name) return stop(End::NameCutOff);
    name_ = Util::asText(*name);
    return true;
  }

  bool advanceTo(size_t index) {
    while (next()) {
      if (index-- == 0) return true;
    }
    return false;
  }

  bool advanceTo(std::string_view name) {
    const auto beforeZero = [](std::string_view text) { return text.substr(0, text.find('\0')); };
    while (hasNames(type_) && next()) {
      // Names are compared up to their first zero byte, and their full lengths must agree. A
      // "time" wiped by nullMember still has length 4 but compares as empty, so it no longer
      // matches.
      if (name_.size() == name.size() && beforeZero(name_) == beforeZero(name)) return true;
    }
    return false;
  }

  std::string_view name() const { return name_; }
  Bytes value() const { return in_.rest(); }
  End end() const { return end_; }

private:
  bool stop(End end) {
    end_ = end;
    return false;
  }

  ByteReader in_;
  uint8_t type_;
  bool started_ = false;
  std::string_view name_;
  End end_ = End::Marker;
};

ByteReader bodyOf(Bytes value) {
  ByteReader in(value);
  in.skip(1);
  return in;
}

void dump(std::string &out, Bytes value, size_t indent, size_t depth);

void dumpContainer(std::string &out, Bytes container, size_t indent, size_t depth) {
  const bool named = hasNames(container.front());
  out += named ? "{\n" : "[\n";
  Walk walk(container);
  for (const char *separator = ""; walk.next(); separator = ",\n") {
    out.append(separator).append(indent + 2, ' ');
    if (named) out.append("\"").append(walk.name()).append("\": ");
    dump(out, walk.value(), indent + 2, depth + 1);
  }
  // Only objects report how the walk ended; an array gets its bracket even after a broken element.
  if (!named || walk.end() == Walk::End::Marker) {
    out.append("\n").append(indent, ' ').append(named ? "}" : "]");
    return;
  }
  out.append(indent, ' ');
  out += walk.end() == Walk::End::NameCutOff ? "}//walked out of object here" : "}//could not locate next object";
}

void dump(std::string &out, Bytes value, size_t indent, size_t depth) {
  const Scan scan(value);
  if (scan.isString()) {
    const std::string_view text = scan.getString();
    // The conditional yields a view, in the long case of a temporary string that lives until this
    // statement ends. A text of 251 bytes is shown as "251 bytes of data".
    out += string_escape(text.size() > kLongestDumpedString ? std::to_string(text.size()) + " bytes of data" : text);
  } else if (scan.isInt() || scan.isDouble() || scan.isNull()) {
    out += scan.asString();
  } else if (isContainer(scan.getType()) && depth <= kMaxDepth) {
    dumpContainer(out, value, indent, depth);
  } else {
    out += "Error";
  }
}

} // namespace

bool Scan::isComplete() const {
  ByteReader in(bytes_);
  return isNull() || (skipValue(in) && in.ok());
}

Scan Scan::getMember(std::string_view name) const {
  Walk walk(bytes_);
  return walk.advanceTo(name) ? Scan(walk.value()) : Scan();
}

Scan Scan::getIndice(size_t index) const {
  Walk walk(bytes_);
  return walk.advanceTo(index) ? Scan(walk.value()) : Scan();
}

std::string Scan::getIndiceName(size_t index) const {
  Walk walk(bytes_);
  return walk.advanceTo(index) ? std::string(walk.name()) : std::string();
}

size_t Scan::getSize() const {
  Walk walk(bytes_);
  size_t count = 0;
  while (walk.next()) ++count;
  // A cut-off name discards the whole count, whereas a broken value ends it with that member
  // included, as it was counted before being skipped.
  return walk.end() == Walk::End::NameCutOff ? 0 : count;
}

void Scan::forEachMember(const std::function<void(const Scan &)> &visit) const {
  for (Walk walk(bytes_); walk.next();) visit(Scan(walk.value()));
}

void Scan::forEachMember(const std::function<void(const Scan &, const std::string &)> &visit) const {
  for (Walk walk(bytes_); walk.next();) visit(Scan(walk.value()), std::string(walk.name()));
}

std::string_view Scan::getString() const {
  // A string whose bytes are cut off comes out empty, not shortened.
  return isString() ? Util::asText(bodyOf(bytes_).lengthPrefixed(4).value_or(Bytes())) : std::string_view();
}

void Scan::getString(const char *&data, size_t &length) const {
  const std::string_view text = getString();
  data = text.data();
  length = text.size();
}

int64_t Scan::asInt() const {
  switch (getType()) {
  case PackedInt: return static_cast<int64_t>(bodyOf(bytes_).u64());
  // strtoll needs a terminated text, hence the copy. Base 0 turns "0x10" into 16 and "010" into 8.
  case PackedString: return std::strtoll(std::string(getString()).c_str(), nullptr, 0);
  case PackedDouble: return JSON::Value(asDouble()).asInt();
  default: return 0;
  }
}

double Scan::asDouble() const {
  // The 8 bytes are the double's own bit pattern. asInt calls back here for doubles alone, which
  // this first branch answers, so the two cannot recurse endlessly.
  return isDouble() ? std::bit_cast<double>(bodyOf(bytes_).u64()) : static_cast<double>(asInt());
}

bool Scan::asBool() const {
  // Any non-empty string is true, even "0". Containers are true when something precedes their end,
  // and numbers go through asDouble so that 0.5 counts as true.
  if (isString()) return !getString().empty();
  return isContainer(getType()) ? !atContainerEnd(bodyOf(bytes_)) : asDouble() != 0;
}

std::string Scan::asString() const {
  switch (getType()) {
  case PackedInt: return std::to_string(asInt());
  case PackedString: return std::string(getString());
  case PackedNull: return "null";
  case PackedDouble: return decimalText(asDouble());
  default: return {};
  }
}

JSON::Value Scan::asJSON() const {
  uint32_t position = 0;
  return JSON::fromKXMI(Util::asText(bytes_).data(), bytes_.size(), position);
}

std::string Scan::toPrettyString(size_t indent) const {
  std::string out;
  dump(out, bytes_, indent, 0);
  return out;
}

void Scan::nullMember(std::string_view name) {
  Walk walk(bytes_);
  // Walk's names point into the viewed bytes, so this writes in place. The length field stays, so
  // later members are still reachable, and the wiped one keeps its index and its place in getSize.
  if (walk.advanceTo(name)) std::fill_n(const_cast<char *>(walk.name().data()), name.size(), '\0');
}

const char *skipKXSC(const char *value, const char *end) {
  if (!value || value >= end) return nullptr;
  ByteReader in(value, end - value);
  // An integer gives `value + 9`, its type byte and 8 bytes.
  return skipValue(in) ? value + in.position() : nullptr;
}

std::string decimalText(double value) {
  // Unlike printf, this keeps the decimal point whatever locale the host has chosen.
  char text[32];
  // 1234567 becomes "1.23457e+06" and 0.5 stays "0.5"; at six digits even a signed three-digit
  // exponent fits the 32 bytes.
  return {text, std::to_chars(text, std::end(text), value, std::chars_format::general, 6).ptr};
}

std::string string_escape(std::string_view text) { return JSON::string_escape(text, true); }

} // namespace KXSC
