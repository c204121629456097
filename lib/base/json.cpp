/*
 * Implements a JSON tree in memory: conversions, access, editing, comparison, merging and
 * iteration. The tag of a `Value` decides which storage counts: the integer (also for booleans),
 * the double, the text, or an owned array or object. Const access to something absent leads to
 * shared empty objects, whereas writing by key or index turns the value into the needed container
 * through `makeObject` or `makeArray`. Iterators point into the container they walk and compare
 * its type with the one they began with.
 */
#include "base/json.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/strings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace JSON {

const KeySet emptyset;
const Value nullObj;

namespace {

// What the const accessors refer to when a value has no text, elements or members, so they can
// return references in every case.
struct Empties {
  std::string text;
  Value::Elements elements;
  Value::Members members;
};

const Empties &empty() { return Util::immortal<Empties>(); }

// Clamps, because converting a double that is out of range to an integer is undefined. 2^63 itself
// is already one above the largest int64_t, hence `>=`.
int64_t truncated(double number) {
  if (std::isnan(number)) return 0;
  if (number >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (number <= -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(number);
}

/// Equality over those keys for which `counts` is true.
bool equalWhere(const Value &a, const Value &b, const auto &counts) {
  if (a.isObject()) {
    for (const auto &[key, member] : a.members()) {
      if (counts(key) && !(b.isMember(key) && equalWhere(member, b[key], counts))) return false;
    }
    // The loop above saw only the keys of `a`; this finds counted keys that only `b` has.
    return std::ranges::none_of(b.members(),
                                [&](auto &entry) { return counts(entry.first) && !a.isMember(entry.first); });
  }
  if (!a.isArray()) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!equalWhere(a[i], b[i], counts)) return false;
  }
  return true;
}

// Takes `source` by value so that its members can be moved into the target instead of copied.
void merge(Value &target, Value source, const KeySet &skip, const KeySet &only) {
  if (target.isNull()) target.makeObject();
  if (!target.isObject() || !source.isObject()) return;
  for (auto &[key, member] : source.makeObject()) {
    if (skip.contains(key) || (!only.empty() && !only.contains(key))) continue;
    if (member.isObject() && target.isMember(key)) {
      // `only` limits the top level alone, so an empty set is passed on, while `skip` holds at
      // every depth. Merging {"a":{"y":2}} into {"a":{"x":1}} keeps both x and y.
      merge(target[key], std::move(member), skip, emptyset);
    } else {
      target[key] = std::move(member);
    }
  }
}

// Leaves the skipped keys out at every depth, including objects inside arrays.
Value copyWithout(const Value &source, const KeySet &skip) {
  Value copy;
  if (source.isArray()) {
    copy.makeArray();
    for (const Value &element : source.elements()) copy.append(copyWithout(element, skip));
  } else if (source.isObject()) {
    copy.makeObject();
    for (const auto &[key, member] : source.members()) {
      if (!skip.contains(key)) copy[key] = copyWithout(member, skip);
    }
  } else {
    copy = source;
  }
  return copy;
}

} // namespace

Value::Value() noexcept = default;
Value::~Value() = default;

// A deep copy: the new value owns its own containers.
Value::Value(const Value &other)
    : tag(other.tag), intValue(other.intValue), dblValue(other.dblValue), strValue(other.asStringRef()),
      array(other.array ? std::make_unique<Elements>(*other.array) : nullptr),
      object(other.object ? std::make_unique<Members>(*other.object) : nullptr) {}

// The source is left unset with no containers, so its tag still agrees with its contents.
Value::Value(Value &&other) noexcept
    : tag(std::exchange(other.tag, T_UNSET)), intValue(other.intValue), dblValue(other.dblValue),
      strValue(std::move(other.strValue)), array(std::move(other.array)), object(std::move(other.object)) {}

Value::Value(std::string text) : tag(T_STRING), strValue(std::move(text)) {}
Value::Value(std::string_view text) : Value(std::string(text)) {}
Value::Value(const char *text) : Value(std::string(text ? text : "")) {}

// The parameter is a complete value of its own before anything here changes, so `v = v["a"]` works
// although the old contents of `v` include the source. Those old containers end up in `other` and
// are freed with it.
Value &Value::operator=(Value other) noexcept {
  tag = other.tag;
  intValue = other.intValue;
  dblValue = other.dblValue;
  strValue.swap(other.strValue);
  array.swap(other.array);
  object.swap(other.object);
  return *this;
}

int64_t Value::asInt() const {
  if (isInt()) return intValue;
  return isDouble() ? truncated(dblValue) : Util::leadingInteger(asStringRef());
}

double Value::asDouble() const {
  if (isInt()) return static_cast<double>(intValue);
  return isDouble() ? dblValue : Util::leadingDouble(asStringRef());
}

// A text counts as true unless it is empty, so "0" and "false" are true. Containers are true when
// they have entries.
bool Value::asBool() const {
  if (isInt() || isBool()) return intValue != 0;
  if (isDouble()) return dblValue != 0;
  return isString() ? !strValue.empty() : size() != 0;
}

std::string Value::asString() const {
  if (isString()) return strValue;
  return isNull() ? "" : toString();
}

const std::string &Value::asStringRef() const { return isString() ? strValue : empty().text; }

Value &Value::operator[](std::string_view key) {
  if (!isObject()) {
    // The key may be this value's own text.
    std::string ownKey(key);
    return makeObject()[std::move(ownKey)];
  }
  // One search serves both cases: it finds the key or the place where the new member belongs.
  const auto place = object->lower_bound(key);
  if (place != object->end() && place->first == key) return place->second;
  return object->emplace_hint(place, key, Value())->second;
}

// Unlike the mutable form this never inserts; a missing key gives a reference to the shared
// `nullObj`.
const Value &Value::operator[](std::string_view key) const {
  const auto found = members().find(key);
  return found == members().end() ? nullObj : found->second;
}

// Fills any gap with unset values: index 3 on an empty array leaves four elements. A value that
// was not an array loses its contents.
Value &Value::operator[](size_t index) {
  Elements &all = makeArray();
  while (all.size() <= index) all.emplace_back();
  return all[index];
}

const Value &Value::operator[](size_t index) const { return index < elements().size() ? elements()[index] : nullObj; }

bool Value::isMember(std::string_view key) const { return members().contains(key); }

uint32_t Value::size() const { return static_cast<uint32_t>(array ? array->size() : members().size()); }

const Value::Elements &Value::elements() const { return array ? *array : empty().elements; }

const Value::Members &Value::members() const { return object ? *object : empty().members; }

// Keeps an existing array and discards any other contents, so references into those become
// invalid.
Value::Elements &Value::makeArray() {
  if (!isArray()) {
    unset();
    array = std::make_unique<Elements>();
    tag = T_ARRAY;
  }
  return *array;
}

Value::Members &Value::makeObject() {
  if (!isObject()) {
    unset();
    object = std::make_unique<Members>();
    tag = T_OBJECT;
  }
  return *object;
}

Value &Value::append(Value element) { return makeArray().emplace_back(std::move(element)); }

Value &Value::prepend(Value element) { return makeArray().emplace_front(std::move(element)); }

void Value::removeMember(std::string_view key) {
  if (!object) return;
  if (const auto found = object->find(key); found != object->end()) object->erase(found);
}

// A null member whose name is empty stays.
void Value::removeNullMembers() {
  if (object) std::erase_if(*object, [](const auto &entry) { return !entry.first.empty() && entry.second.isNull(); });
}

// Drops entries from the front, so [1,2,3] shrunk to 2 is [2,3], where `truncate` leaves [1,2].
// Objects lose members in key order.
void Value::shrink(size_t count) {
  while (array && array->size() > count) array->pop_front();
  while (object && object->size() > count) object->erase(object->begin());
}

void Value::truncate(size_t count) {
  while (array && array->size() > count) array->pop_back();
  while (object && object->size() > count) object->erase(std::prev(object->end()));
}

// Null has its own tag, so `==` tells it from an unset value.
void Value::null() {
  unset();
  tag = T_NULL;
}

void Value::unset() { *this = Value(); }

Value &Value::raw() {
  if (tag == T_STRING) tag = T_RAW;
  return *this;
}

// Anything but a string is first turned into its text and stays a string from then on; null counts
// as empty text.
std::string &Value::operator+=(std::string_view text) {
  if (isString()) return strValue += text;
  *this = asString().append(text);
  return strValue;
}

// Tags must match, so integer 1 and double 1.0 differ. Values without contents of their own, such
// as two nulls, reach the last line and compare equal through the empty containers.
bool Value::operator==(const Value &other) const {
  if (tag != other.tag) return false;
  if (isInt() || isBool()) return intValue == other.intValue;
  if (isDouble()) return dblValue == other.dblValue;
  if (isString()) return strValue == other.strValue;
  return elements() == other.elements() && members() == other.members();
}

bool Value::compareExcept(const Value &other, const KeySet &skip) const {
  return equalWhere(*this, other, [&](const std::string &key) { return !skip.contains(key); });
}

bool Value::compareOnly(const Value &other, const KeySet &only) const {
  return equalWhere(*this, other, [&](const std::string &key) { return only.contains(key); });
}

// `other` is copied on the way into `merge`, so it may be a part of this value.
Value &Value::extend(const Value &other, const KeySet &skip, const KeySet &only) {
  merge(*this, other, skip, only);
  return *this;
}

Value &Value::assignFrom(const Value &other, const KeySet &skip) { return *this = copyWithout(other, skip); }

// A value without entries gets the unset tag, so the iterator is false from the start.
template <typename V>
BasicIter<V>::BasicIter(V &value)
    : container(&value), tag(value.size() ? value.type() : T_UNSET), member(value.members().begin()) {}

template <typename V>
BasicIter<V>::operator bool() const {
  // Changing the container to another type ends the iteration.
  if (tag != container->type()) return false;
  return tag == T_OBJECT ? member != container->members().end() : position < container->size();
}

template <typename V>
V &BasicIter<V>::operator*() const {
  // `member` comes from the const `members()`, so the cast restores the access that `V` allows.
  if (*this) return tag == T_OBJECT ? const_cast<V &>(member->second) : (*container)[position];
  VESK_LOG(Warn, "Dereferenced invalid JSON iterator");
  // Writes through an invalid iterator land in this thread's spare value, which is cleared on each
  // such use.
  thread_local Value errorValue;
  errorValue.unset();
  return errorValue;
}

template <typename V>
BasicIter<V> &BasicIter<V>::operator++() {
  if (!*this) return *this;
  ++position;
  if (tag == T_OBJECT) ++member;
  return *this;
}

template <typename V>
const std::string &BasicIter<V>::key() const {
  if (*this && tag == T_OBJECT) return member->first;
  VESK_LOG(Warn, "Got key from invalid JSON iterator");
  return empty().text;
}

// The member templates are defined in this source, so other sources link against these two
// instantiations.
template class BasicIter<Value>;
template class BasicIter<const Value>;

// Erasing invalidates the old place, so the iterator starts again at the first entry, or is false
// if none is left. A loop that removes entries must expect to meet earlier ones again.
void Iter::remove() {
  if (!*this) return;
  if (tag == T_OBJECT) {
    container->makeObject().erase(member);
  } else {
    container->makeArray().erase(container->elements().begin() + position);
  }
  *this = Iter(*container);
}

} // namespace JSON
