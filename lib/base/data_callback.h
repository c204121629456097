// The interface through which readers hand out bytes.
#pragma once

#include <cstddef>

namespace Util {

class DataCallback {
public:
  /// Receives the next bytes. The default logs their number and keeps nothing.
  virtual void dataCallback(const char *bytes, size_t length);
  /// How many bytes the receiver already holds.
  virtual size_t getDataCallbackPos() const { return 0; }
  virtual ~DataCallback() = default;
};

/// Stands for "no receiver"; recognised by its address.
extern DataCallback defaultDataCallback;

} // namespace Util
