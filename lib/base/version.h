// The version that the server reports, in its capabilities and in its requests.
#pragma once

namespace Util {

inline constexpr const char *kVersion = "3.11.2";

} // namespace Util
