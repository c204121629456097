// Takes over the log of a libVLC instance: prints every message, and collects the errors for the host.
#pragma once

#include "vlc_core.h"

#include <deque>
#include <mutex>
#include <string>

namespace lmr {

class LogHook {
public:
  ~LogHook() { attach(nullptr); }

  /// Leaves the instance it was on, and replaces whatever hook `instance` has. For one thread at a time.
  void attach(libvlc_int_t *instance);

  /// Joined by " | ".
  std::string errors() const;
  void clearErrors();

private:
  static void lmr_ns_log_cb(void *hook, int type, const vlc_log_t *origin, const char *format, va_list arguments);
  void collect(std::string error);

  libvlc_int_t *libvlc_ = nullptr;
  /// Any thread may log while it holds any lock, so nothing is called under this one.
  mutable std::mutex mutex_;
  std::deque<std::string> errors_;
  size_t errorBytes_ = 0;
};

} // namespace lmr
