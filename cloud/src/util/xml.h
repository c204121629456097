// Reads XML by local names, whatever namespace prefixes the server chose. What is missing reads as empty.
//
// A value is a view of the document's text: nothing is built but the text itself, so that an answer of many small
// elements costs no more than its size. Children are found by reading the text again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Cloud {

class Xml {
public:
  /// The document, whose child is the top element; empty when the text is malformed.
  static Xml parse(std::shared_ptr<const std::string> text);
  static Xml parse(std::string_view text) { return parse(std::make_shared<const std::string>(text)); }

  explicit operator bool() const { return text_ != nullptr; }
  /// The first child element of that name.
  Xml operator[](std::string_view name) const;
  /// Each child element of that name, in order, until `visit` returns false. False when it did.
  bool each(std::string_view name, const std::function<bool(const Xml &)> &visit) const;
  /// The first run of character data: a run of blanks counts only as the element's sole content.
  std::string text() const;

private:
  /// Keeps the whole document alive.
  std::shared_ptr<const std::string> text_;
  /// What lies between the start and the end tag.
  std::string_view content_;
};

} // namespace Cloud
