// How the bytes of an XML answer are read into the UTF-8 text that Expat is given: in the encoding that its first bytes
// show or its declaration names, with U+FFFD in place of what is not text in it, as the header of the reader says.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace Cloud {

class XmlDecoder {
public:
  /// Whether the first bytes suffice to judge how the text is to be read: its first KiB, or as much as shows whether it
  /// starts with a declaration and where that ends. Without more to come, whatever came suffices.
  static bool canJudge(std::string_view start);
  /// Judges from the first bytes how the text is to be read.
  explicit XmlDecoder(std::string_view start);

  /// Why the text cannot be read at all; empty when it can.
  const std::string &refusal() const { return refusal_; }
  /// The text of the next bytes, in `held` where it differs from them: without a byte order mark at the start, and a
  /// character that the end of `bytes` cuts short waits for the next ones unless they are the `last`.
  std::string_view decoded(std::string_view bytes, bool last, std::string &held);

  enum class Form { Utf8, Utf16Little, Utf16Big, SingleByte, Converted };

private:
  struct CloseConverter {
    void operator()(void *converter) const;
  };

  Form form_ = Form::Utf8;
  /// From any other encoding that the system reads.
  std::unique_ptr<void, CloseConverter> converter_;
  /// Of each byte in a single-byte encoding.
  std::array<char16_t, 256> characters_{};
  std::string refusal_;
  bool started_ = false;
  /// The start of a character that the bytes given so far cut short.
  std::string cut_;
};

} // namespace Cloud
