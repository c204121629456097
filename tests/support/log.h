// What code under test writes to standard error.
#pragma once

#include "base/log.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace Testing {

inline std::string logOf(const std::function<void()> &action) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}

/// The same with libvesk at its most talkative, to show that a secret appears at no level.
inline std::string fullLogOf(const std::function<void()> &action) {
  const uint32_t before = Util::printDebugLevel.exchange(static_cast<uint32_t>(Util::LogLevel::DontEven));
  std::string log = logOf(action);
  Util::printDebugLevel = before;
  return log;
}

} // namespace Testing
