// The MPEG-4 descriptors of ISO/IEC 14496-1: a tag, a size in groups of 7 bits, and a body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace MP4 {

/// Owns a copy of its bytes or is a view, as is every descriptor that an accessor gives. A body ends with the bytes
/// given, whatever its size field says.
class Descriptor {
public:
  enum Tag : uint8_t { ElementaryStream = 3, DecoderConfig = 4, DecoderSpecific = 5, SyncLayer = 6 };

  /// Owned, with tag 0 and no body.
  Descriptor() : Descriptor("\0", 2, true) {}
  Descriptor(const char *data, size_t length, bool owned = false);

  /// The bytes of a whole descriptor, with the shortest size field.
  static std::string encode(uint8_t tag, std::string_view body);

  uint8_t getTag() const { return bytes().empty() ? 0 : static_cast<uint8_t>(bytes()[0]); }
  void setTag(char tag);
  size_t getDataSize() const { return body().size(); }
  char *getData() { return const_cast<char *>(body().data()); }
  /// As `encode` would make it, even if the stored size field is padded.
  size_t getFullSize() const;

  /// Grows an owned descriptor that has fewer bytes than such a body needs.
  void resize(size_t bodySize);

  std::string toPrettyString(uint32_t indent = 0) const;

protected:
  std::string_view bytes() const { return owned_ ? storage_ : view_; }
  std::string_view body() const;

  /// The printouts of the descriptors in `nested`; only one with the tag `detailed` gets that of `Detailed`.
  template <class Detailed>
  static std::string printNested(std::string_view nested, Tag detailed, uint32_t indent);

private:
  bool owned_;
  std::string storage_;
  std::string_view view_;
};

/// What a decoder needs to start: for AAC, the AudioSpecificConfig.
class DSDescriptor : public Descriptor {
public:
  using Descriptor::Descriptor;

  std::string toString() const { return std::string(body()); }
  std::string toPrettyString(uint32_t indent = 0) const;
};

class DCDescriptor : public Descriptor {
public:
  using Descriptor::Descriptor;
  enum ObjectType : uint8_t { Aac = 0x40, Mpeg2Audio = 0x69, Mpeg1Audio = 0x6B };

  bool isAAC() const { return objectType() == Aac; }
  /// "AAC", "MP3" or "UNKNOWN".
  std::string getCodec() const;
  /// Without bytes if there is none.
  DSDescriptor getSpecific() const;

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  uint8_t objectType() const { return body().empty() ? 0 : static_cast<uint8_t>(body()[0]); }
};

class ESDescriptor : public Descriptor {
public:
  using Descriptor::Descriptor;

  /// The first nested descriptor, whatever its tag.
  DCDescriptor getDecoderConfig() const;

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
