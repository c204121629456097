// How the bytes of an XML answer are read: the encoding that its first bytes show or its declaration names, and U+FFFD
// in place of what is not text in it, as the header of the reader says.
#pragma once

#include <expat.h>

#include <string>
#include <string_view>

namespace Cloud {

/// Expat's reading of the single-byte encodings that it does not know itself.
int readUnknownEncoding(void *, const XML_Char *name, XML_Encoding *info);

/// How a document is to be read, judged by its first bytes.
struct Reading {
  /// The encoding that the text is read in whatever it declares; empty for what expat finds.
  std::string encoding;
  /// With U+FFFD in place of what is not UTF-8, or in UTF-16 of lone surrogates, and of what XML leaves out of its
  /// text.
  bool repaired = false;
  /// Why it cannot be read at all.
  std::string refusal;
  enum class Form { Utf8, Utf16Little, Utf16Big } form = Form::Utf8;
};

Reading readingOf(std::string_view start);

/// The bytes of a document as they arrive, with U+FFFD in place of what is not UTF-8, and of the characters that XML
/// leaves out of its text.
class XmlRepair {
public:
  explicit XmlRepair(const Reading &reading) : reading_(reading) {}
  /// The bytes, in `held` where they differ; a character that the end of `bytes` cuts short waits for the next ones
  /// unless they are the `last`.
  std::string_view repaired(std::string_view bytes, bool last, std::string &held);

private:
  const Reading &reading_;
  /// The start of a character that the bytes given so far cut short.
  std::string cut_;
};

} // namespace Cloud
