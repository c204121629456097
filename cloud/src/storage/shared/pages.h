// Walks a listing that comes in pages, and makes sure that the walk ends.
#pragma once

#include <functional>
#include <string>

namespace Cloud {

/// Far more than a listing needs, even where long runs of deleted objects leave its pages empty.
inline constexpr size_t kMaxPages = 10'000;

/// Calls `visit` with an empty cursor, and then with each cursor that it returns, until that is empty. Throws
/// Unexpected when a cursor comes again, or after `kMaxPages`.
void followPages(const std::function<std::string(const std::string &cursor)> &visit);

} // namespace Cloud
