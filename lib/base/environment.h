// The process environment, which all connector threads share. The C library does not guard it, so
// every read and write of the server goes through here.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Util {

/// Variables by name.
using Environment = std::map<std::string, std::string>;

/// The functions below take it themselves; hold it to make several of them one step.
std::recursive_mutex &environmentMutex();

std::optional<std::string> getEnv(const char *name);
void setEnv(const char *name, const std::string &value, bool overwrite = true);
void unsetEnv(const char *name);
Environment currentEnvironment();

} // namespace Util
