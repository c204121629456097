// How the size of a file that a service reports is read, and the one bound that every size keeps.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace Cloud {

/// The largest file that the library describes, serves or reads: a read returns its count as a signed number.
inline constexpr uint64_t kMaxFileSize = std::numeric_limits<int64_t>::max();

/// ASCII digits, at most `kMaxFileSize`, with nothing around them but blanks. Any other text leaves the size unknown.
std::optional<uint64_t> parseSize(std::string_view text);
/// A size that a service gives as a number; unknown beyond `kMaxFileSize`.
std::optional<uint64_t> boundedSize(uint64_t size);

} // namespace Cloud
