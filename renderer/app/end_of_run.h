// Waits for the end of the run: SIGINT, SIGTERM or the end of a context.
#pragma once

#include "common/context.h"

#include <csignal>

namespace Renda {

/// Absorbs both signals for as long as it lives. One at a time.
class EndOfRun {
public:
  EndOfRun();
  EndOfRun(const EndOfRun &) = delete;
  EndOfRun &operator=(const EndOfRun &) = delete;
  ~EndOfRun();

  /// Returns at once if a signal has come since construction.
  void wait(const RunContext &ctx) const;
  /// Whether one of the two signals has come since the first construction.
  static bool signalled();

private:
  struct sigaction formerInterrupt_;
  struct sigaction formerTerminate_;
};

} // namespace Renda
