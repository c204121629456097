/*
 * Builds keys from JWKs and decides which streams and permissions each one covers. The longer
 * constructors pass through the one that takes only a JWK, then replace its patterns and
 * permissions with their own. A token check later calls matchKeyPerms, which compares the token's
 * subject with each pattern until one covers it.
 */
#include "connector/jwt.h"

#include "base/log.h"

#include <algorithm>

namespace JWT {
namespace {

// The type is the first letter of "kty". Members outside the returned set are dropped from the
// key, and an unknown letter leaves just the common ones. Private members such as "d" are kept.
JSON::KeySet membersKeptFor(char keyType) {
  JSON::KeySet members = {"kty", "kid", "use", "key_ops", "alg", "x5u", "x5c", "x5t", "x5t#S256"};
  if (keyType == 'E') members.insert({"crv", "x", "y", "d"});
  if (keyType == 'R') members.insert({"n", "e", "d", "p", "q", "dp", "dq", "qi"});
  if (keyType == 'o') members.insert("k");
  return members;
}

struct Permission {
  const char *option;
  uint8_t bit;
  bool byDefault;
};
constexpr Permission kPermissions[] = {{"input", kInput, true}, {"output", kOutput, true}, {"admin", kAdmin, false}};

// An option that is missing or not a boolean takes its default: {"output":false} gives 2, just
// input, and {"admin":true} gives 7, all three.
int permissionsIn(const JSON::Value &options) {
  int bits = 0;
  for (const auto &[option, bit, byDefault] : kPermissions)
    if (options[option].isBool() ? options[option].asBool() : byDefault) bits |= bit;
  return bits;
}

} // namespace

bool equalsWithWildcard(const std::string &subject, const std::string &pattern) {
  if (subject == pattern || pattern == "*") return true;
  const size_t star = pattern.find('*');
  if (star == pattern.npos) return false;
  const std::string_view name = subject;
  // Only the first star is a wildcard; a later one ends up in `back` and is compared as an
  // ordinary character.
  const std::string front = pattern.substr(0, star), back = pattern.substr(star + 1);
  if (!name.starts_with(front)) return false;

  // A subject is a pattern itself: "live+" stands for any ending, and "#tag" for streams of any name.
  // What follows a "?" is cut off when the subject becomes a stream name, so it proves no ending either.
  if (name.ends_with('+') || name.find('?') != name.npos) return back.empty();
  if (name.starts_with('#') && front.empty()) return false;
  const size_t subjectStar = name.find('*');
  // The front is removed first, so that front and back cannot share characters: "aba" does not
  // match "aba*ba". The front has no star, so a star in the subject lies behind it, and only the
  // text after that star is certain to end every name.
  return name.substr(subjectStar == name.npos ? front.size() : subjectStar + 1).ends_with(back);
}

Key::Key(const JSON::Value &source) {
  if (!source.isMember("kty")) {
    VESK_LOG(Fail, "Attempted to create key without keytype-- please check the validity of your stored keys");
    return;
  }
  jwk.extend(source, JSON::emptyset, membersKeptFor(*source["kty"].c_str()));
  streams = {"*"};
  perms = kInput | kOutput;
}

Key::Key(const JSON::Value &source, const JSON::Value &options)
    : Key(source, options["stream"], permissionsIn(options)) {}

Key::Key(const JSON::Value &source, const JSON::Value &stream, int granted) : Key(source) {
  // Replaces the defaults that the delegated constructor has set.
  perms = static_cast<uint8_t>(granted);
  streams.clear();
  if (stream.isString()) streams.push_back(stream.asStringRef());
  for (const JSON::Value &pattern : stream.elements())
    if (pattern.isString()) streams.push_back(pattern.asStringRef());
  if (streams.empty()) streams = {"*"};
}

std::string Key::getStream() const {
  JSON::Value patterns;
  for (const std::string &pattern : streams) patterns.append(pattern);
  return patterns.toString();
}

bool Key::matchKeyPerms(const std::string &stream, uint8_t wanted) const {
  const auto covers = [&](const std::string &pattern) { return equalsWithWildcard(stream, pattern); };
  // Every wanted bit must be granted: wanting 6 from a key with 2 fails. Wanting 0 passes, which
  // leaves only the stream to decide.
  return (wanted & perms) == wanted && (streams.empty() || std::ranges::any_of(streams, covers));
}

std::string Key::toString(bool withPerms) const {
  if (!withPerms) return jwk.toString();
  // Written by hand, because a JSON object would sort its members.
  std::string text = "[" + (*this ? jwk.toString() : "null") + ",{";
  for (const Permission &permission : kPermissions)
    text += JSON::string_escape(permission.option) + (perms & permission.bit ? ":true," : ":false,");
  // The result looks like [jwk,{"input":true,"output":true,"admin":false,"stream":["*"]}], whose
  // second element has the options that the constructor reads.
  return text + "\"stream\":" + (streams.empty() ? "[]" : getStream()) + "}]";
}

} // namespace JWT
