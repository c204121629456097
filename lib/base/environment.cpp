/*
 * Wraps the C environment functions so that each call holds one process-wide mutex and hands back
 * copies instead of pointers into the environment.
 */
#include "base/environment.h"

#include "base/immortal.h"
#include "base/platform.h"

#include <cstdlib>
#include <string_view>

namespace Util {

// The local type gives this mutex an `immortal` instance of its own. It is recursive so that a
// thread already holding it can call the functions below.
std::recursive_mutex &environmentMutex() {
  struct EnvironmentMutex : std::recursive_mutex {};
  return immortal<EnvironmentMutex>();
}

std::optional<std::string> getEnv(const char *name) {
  const std::lock_guard lock(environmentMutex());
  const char *value = std::getenv(name);
  // Copied under the lock, because a later change may invalidate the pointer.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnv(const char *name, const std::string &value, bool overwrite) {
  const std::lock_guard lock(environmentMutex());
  setenv(name, value.c_str(), overwrite);
}

void unsetEnv(const char *name) {
  const std::lock_guard lock(environmentMutex());
  unsetenv(name);
}

Environment currentEnvironment() {
  const std::lock_guard lock(environmentMutex());
  Environment variables;
  for (char **entry = Platform::environment(); entry && *entry; ++entry) {
    const std::string_view text = *entry;
    const size_t equals = text.find('=');
    // Splits at the first "=", so values may contain more of them.
    if (equals != std::string_view::npos) variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return variables;
}

} // namespace Util
