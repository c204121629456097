// A JSON value, read-only and cheap to copy. What is missing, or of another type, reads as empty.
//
// A value is a view of the document's text: nothing is built but the text itself, so that an answer of many small
// values costs no more than its size. Members and items are found by reading the text again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Cloud {

class Json {
public:
  /// Nothing unless the whole text is one value, nested at most 128 deep. In strings, what is not UTF-8 and a lone
  /// surrogate read as U+FFFD, as they do in the other answers of a service.
  /// `fault` is told where and why a text is not JSON, and is emptied otherwise, also for one that nests too deep.
  static std::optional<Json> parse(std::shared_ptr<const std::string> text, std::string *fault = nullptr);
  static std::optional<Json> parse(std::string_view text, std::string *fault = nullptr) {
    return parse(std::make_shared<const std::string>(text), fault);
  }

  /// Whether the value is there and is not null.
  explicit operator bool() const;
  /// Of members with the same key, the last.
  Json operator[](std::string_view key) const;
  /// Each item of an array, in order, until `visit` returns false. False when it did.
  bool each(const std::function<bool(const Json &)> &visit) const;
  std::vector<std::pair<std::string, Json>> members() const;

  /// A string as it is, any other value but null in compact JSON form.
  std::string text() const;
  /// A whole number, also one written as a string.
  std::optional<uint64_t> number() const;
  bool isTrue() const;
  bool isArray() const { return value_.starts_with('['); }

private:
  /// Calls `visit` with each key (in its JSON form) and value of an object, or each item of an array, until it
  /// returns false.
  bool walk(const std::function<bool(std::string_view, const Json &)> &visit) const;

  /// Keeps the whole document alive.
  std::shared_ptr<const std::string> text_;
  /// The value's own text, without the blanks around it.
  std::string_view value_;
};

} // namespace Cloud
