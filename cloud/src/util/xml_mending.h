// Mends, as the text arrives, what servers write a little off XML, so that Expat reads it as they meant it rather than
// refusing a whole listing for one odd name:
// - an XML declaration turns into blanks, wherever it stands: after blanks (a script's stray line break), without a
//   version, or given twice. The text is UTF-8 by then, and the blanks before the first markup are left to Expat.
// - an ampersand that starts no reference, or a reference to no character that XML allows, becomes "&amp;", so that it
//   reads as it stands.
// Only text and the values of attributes are looked at: comments, CDATA sections, instructions and the document type
// pass as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Cloud {

/// The character that HTML names so, for the entities that a document refers to but does not declare.
std::optional<char32_t> htmlCharacter(std::string_view name);

class XmlMending {
public:
  /// The text, in `held` where it differs; what the end of `text` leaves undecided waits for the next text unless this
  /// is the `last`.
  std::string_view mended(std::string_view text, bool last, std::string &held);

private:
  enum class State : uint8_t { Text, Comment, Data, Instruction, Declaration, DocumentType, TypeComment };
  struct Edits;

  // Each takes the text from `at` on, and returns where what it has decided ends: `at` itself when more must come to
  // tell.
  size_t takeText(size_t at, bool last, Edits &edits);
  /// The opening of a comment, a CDATA section, an instruction, a declaration or the document type.
  size_t takeMarkup(size_t at, bool last, Edits &edits);
  /// What lies inside that markup, up to and with its end.
  size_t takeInside(size_t at, bool last, Edits &edits);
  size_t takeDocumentType(size_t at, bool last, std::string_view text);

  State state_ = State::Text;
  /// In the document type, the quotation mark of the value being read.
  char quote_ = 0;
  /// The depth of brackets in the document type.
  uint32_t brackets_ = 0;
  /// What came but waits for more.
  std::string waiting_;
};

} // namespace Cloud
