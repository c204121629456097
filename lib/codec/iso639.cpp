#include "codec/iso639.h"

#include <algorithm>
#include <string_view>

namespace Encodings {
namespace {

struct Language {
  const char *code;
  const char *twoLetters; ///< Empty without one, and beside a bibliographic code.
  const char *name;
};

/// The ISO 639-2 list in code order, less "und", "cnr" and the range for local use.
constexpr Language kLanguages[] = {
#include "codec/iso639_languages.inc"
};

/// The `result` column of the first row that has `key` in the `searched` column.
std::string lookUp(std::string_view key, const char *Language::*searched, const char *Language::*result,
                   const char *fallback) {
  const auto row =
      std::ranges::find_if(kLanguages, [&](const Language &language) { return key == language.*searched; });
  return key.empty() || row == std::end(kLanguages) ? fallback : row->*result;
}

} // namespace

std::string ISO639::decode(const std::string &code) {
  return lookUp(code, &Language::code, &Language::name, "Undetermined");
}

std::string ISO639::twoToThree(const std::string &code) {
  // Serbo-Croatian has left ISO 639-2, but files still carry it.
  return code == "sh" ? "hbs" : lookUp(code, &Language::twoLetters, &Language::code, "und");
}

std::string ISO639::encode(const std::string &name) { return lookUp(name, &Language::name, &Language::code, "und"); }

} // namespace Encodings
