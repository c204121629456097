// Process-wide objects that the library's threads may still use while the host runs its exit handlers.
#pragma once

#include <memory>

namespace Cloud {

/// The one `T` of the process, made on first use and never destroyed.
template <class T>
T &immortal() {
  static T *const instance = std::make_unique<T>().release();
  return *instance;
}

} // namespace Cloud
