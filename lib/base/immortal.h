// Process-wide objects that are never destroyed, because detached threads outlive main.
#pragma once

#include <memory>

namespace Util {

/// The one instance of `Object`. Give each use a type of its own, private to one source file.
template <typename Object>
Object &immortal() {
  static Object &instance = *std::make_unique<Object>().release();
  return instance;
}

} // namespace Util
