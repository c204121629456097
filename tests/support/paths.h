// Where the checkout and the build under test are.
#pragma once

#include <string>

namespace Testing {

std::string sourcePath(const std::string &relative);
/// For example `buildPath("bin/veskrun")`.
std::string buildPath(const std::string &relative);

} // namespace Testing
