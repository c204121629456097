// Sanitizers slow threads down and hold on to freed memory, which tests of endurance must allow for.
#pragma once

namespace Testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

} // namespace Testing
