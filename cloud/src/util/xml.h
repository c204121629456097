// Reads XML by local names, whatever namespace prefixes the server chose. What is missing reads as empty.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
}

namespace Cloud {

class Xml {
public:
  /// The document, whose child is the top element; empty when the text is malformed.
  static Xml parse(std::string_view text);

  explicit operator bool() const { return node_ != nullptr; }
  /// The first child element of that name.
  Xml operator[](std::string_view name) const;
  std::vector<Xml> all(std::string_view name) const;
  std::string text() const;

private:
  /// Keeps the whole document alive.
  std::shared_ptr<pugi::xml_node_struct> node_;
};

} // namespace Cloud
