// How the library names itself.
#pragma once

namespace Cloud {

/// The library, and in brackets its storage layer.
inline constexpr const char *kVersionText = "lmrcloud 0.1.0 (lumora 0.1.0)";
inline constexpr const char *kUserAgent = "lmrcloud/0.1.0";

} // namespace Cloud
