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
  enum class State : uint8_t { Text, Tag, Comment, Data, Instruction, Declaration, DocumentType, TypeComment };

  /// Takes the markup or reference that starts `rest`, and says how much of it was decided: all of it, or nothing
  /// when more must come to tell.
  size_t takeMarkup(std::string_view rest, bool last, std::string &out);
  size_t takeReference(std::string_view rest, bool last, std::string &out);
  /// Takes what lies inside the markup being read, up to and with its end.
  size_t takeInside(std::string_view rest, bool last, std::string &out);
  /// Of a tag, with the references in the values of its attributes, or of the document type, with its comments.
  size_t takeTagOrDocumentType(std::string_view rest, bool last, std::string &out);

  State state_ = State::Text;
  /// In a tag or the document type, the quotation mark of the value being read.
  char quote_ = 0;
  /// The depth of brackets in the document type.
  uint32_t brackets_ = 0;
  /// What came but waits for more.
  std::string waiting_;
};

} // namespace Cloud
