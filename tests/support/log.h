// What code under test writes to standard error.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace Testing {

inline std::string logOf(const std::function<void()> &action) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}

} // namespace Testing
