// Waiting on a condition instead of for a time.
#pragma once

#include <chrono>
#include <functional>

namespace Testing {

/// Generous, because it only runs out in a test that fails.
inline constexpr std::chrono::seconds kPatience{60};

/// False when the condition still does not hold at the limit.
[[nodiscard]] bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = kPatience);

} // namespace Testing
