/*
 * Reads a size from text or takes it as a number, and passes both through the same upper bound.
 */
#include "util/size.h"

#include "util/text.h"

namespace Cloud {

std::optional<uint64_t> parseSize(std::string_view text) {
  const auto size = parseDecimal(trimSpace(text));
  return size ? boundedSize(*size) : std::nullopt;
}

std::optional<uint64_t> boundedSize(uint64_t size) { return size <= kMaxFileSize ? std::optional(size) : std::nullopt; }

} // namespace Cloud
