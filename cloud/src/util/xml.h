// Reads XML by local names, whatever namespace prefixes the server chose. What is missing reads as empty.
//
// The text is read in the encoding that the document declares or its first bytes show (UTF-8, UTF-16, Latin-1,
// windows-1252, and any other that the system's iconv reads). Anything else, and UTF-8 itself, is read as UTF-8 with
// U+FFFD in place of what is not, and of the controls that XML leaves out (and in UTF-16, of lone surrogates): servers
// write names as their disks hold them, whatever they declare. Only encodings whose text may read as markup in ASCII
// (ISO-2022, HZ, UTF-7) are refused.
// Expat reads it in UTF-8, once what servers write a little off XML is mended (`XmlMending`): an entity that the
// document does not declare is HTML's character of that name, or the reference as it stands.
//
// Of an element, only its local name, its first text and its child elements are kept. An answer read as it arrives
// holds one child of its top element at a time, so that a listing costs little more than its largest entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Cloud {

class Xml {
public:
  Xml() = default;
  /// The document, whose child is the top element; empty when the text is malformed, nests more than 10,000 deep or
  /// would take more than 16 MiB to hold.
  static Xml parse(std::string_view text);

  explicit operator bool() const { return tree_ != nullptr; }
  /// The local name.
  std::string_view name() const;
  /// The first child element of that name.
  Xml operator[](std::string_view name) const;
  /// Each child element of that name, in order, until `visit` returns false. False when it did.
  bool each(std::string_view name, const std::function<bool(const Xml &)> &visit) const;
  /// The first run of character data, or the first CDATA section: a run of blanks counts only as the element's sole
  /// content.
  std::string text() const;

  struct Tree;

private:
  friend class XmlParser;
  Xml(std::shared_ptr<const Tree> tree, uint32_t node) : tree_(std::move(tree)), node_(node) {}

  /// Keeps the element and what it holds alive.
  std::shared_ptr<const Tree> tree_;
  uint32_t node_ = 0;
};

/// Reads a document as it arrives, and hands on each child of its top element whole; of a child that is named among
/// `containers`, each of its own children instead.
///
/// Once the top element has closed the document is read: what follows it, such as a warning that a misconfigured
/// server appends, is not read at all.
class XmlReader {
public:
  XmlReader(std::string top, std::vector<std::string> containers, std::function<bool(const Xml &)> visit);
  ~XmlReader();

  /// False once the document needs no more: its top element has closed, `visit` has asked to stop, or it is malformed.
  bool feed(std::string_view bytes);
  /// After the last bytes, or once `feed` returned false: why the text is no such document, and empty when it is one
  /// (or `visit` stopped it early).
  std::string finish();

private:
  std::unique_ptr<class XmlParser> parser_;
};

} // namespace Cloud
