// Walks a listing that comes in pages, and makes sure that the walk ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Cloud {

/// Far more than a listing needs, even where long runs of deleted objects leave its pages empty.
inline constexpr size_t kMaxPages = 10'000;
/// What the pages of one listing may come to together: four times the largest answer.
inline constexpr uint64_t kMaxListingBytes = 256 << 20;

/// Calls `visit` with an empty cursor, and then with each cursor that it returns, until that is empty. Throws
/// Unexpected when a cursor comes again, after `kMaxPages`, or when the answers that `visit` receives come to more than
/// `kMaxListingBytes`.
void followPages(const std::function<std::string(const std::string &cursor)> &visit);

} // namespace Cloud
