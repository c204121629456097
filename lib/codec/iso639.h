// ISO 639 language codes and their English names. Lookups are exact and case-sensitive.
#pragma once

#include <string>

namespace Encodings {

class ISO639 {
public:
  /// The name of a three-letter code, or "Undetermined".
  static std::string decode(const std::string &code);
  /// The three-letter (terminology) code of a two-letter one, or "und".
  static std::string twoToThree(const std::string &code);
  /// The code of a whole name as `decode` gives it, or "und". Of two codes, the first in order.
  static std::string encode(const std::string &name);
};

} // namespace Encodings
