// The "uuid" box, whose 16-byte extended type names what it carries.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

/// The value of a hexadecimal digit; 0 for any other character.
int c2hex(int c);

class UUID : public BoxOf<"uuid"> {
public:
  using BoxOf::BoxOf;
  UUID() { growTo(kUuidField.size); }

  /// In lower case, as groups of 8, 4, 4, 4 and 12 digits.
  std::string getUUID() const;
  /// From up to 32 digits, with dashes anywhere; missing digits are 0.
  void setUUID(const std::string &text);
  /// From 16 raw bytes.
  void setUUID(const char *bytes) { overwrite(0, {bytes, kUuidField.size}); }

  /// The printout of the class that the extended type selects.
  std::string toPrettyString(uint32_t indent = 0) const;

private:
  static constexpr Field kUuidField = raw(0, 16);
};

/// The base of the class for one extended type, which is followed by a version and flags.
template <Literal extendedType>
class UUIDOf : public UUID {
public:
  static constexpr const char *kExtendedType = extendedType.text;
  UUIDOf() { setUUID(std::string(kExtendedType)); }
  explicit UUIDOf(Viewed viewed) : UUID(viewed) {}

  MP4_FIELD(uint32_t, Version, u8(16))
  MP4_FIELD(uint32_t, Flags, u24(17))

protected:
  static std::string title(std::string_view name) { return "[" + (std::string(kExtendedType) + "] ").append(name); }
};

} // namespace MP4
