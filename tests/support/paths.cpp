/*
 * Puts a directory literal, fixed at compile time, in front of relative paths.
 */
#include "support/paths.h"

namespace Testing {

std::string sourcePath(const std::string &relative) { return LUMORA_SOURCE_DIR "/" + relative; }
std::string buildPath(const std::string &relative) { return LUMORA_BINARY_DIR "/" + relative; }

} // namespace Testing
