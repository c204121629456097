/*
 * Holds the shared fallback receiver, whose handler ignores the bytes and logs their count.
 */
#include "base/data_callback.h"

#include "base/log.h"

namespace Util {

DataCallback defaultDataCallback;

void DataCallback::dataCallback(const char *, size_t length) { VESK_LOG(Info, "default callback, size: %zu", length); }

} // namespace Util
