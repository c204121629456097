// Every time limit of the library.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace Cloud {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::milliseconds;

struct Timeouts {
  /// To reach a storage service.
  Duration connect{15'000};
  /// For a storage service that sends nothing. Above `stall`, so that a transfer ends by its own limit.
  Duration idle{45'000};
  /// The least that a storage service must send while a call waits for it: `leastRate` bytes a second, on average over
  /// each `rateWindow` of waiting. A file of any size may take its time, as long as it keeps coming.
  uint64_t leastRate{1024};
  Duration rateWindow{60'000};
  /// For a call that reads no file, a listing with all its pages or a stat, and for any answer that is read whole.
  Duration call{120'000};
  /// For a token exchange to finish after its caller has given up.
  Duration tokenGrace{5'000};

  /// For a player to send its request.
  Duration head{10'000};
  /// For the range server to learn a file's size.
  Duration stat{10'000};
  /// How long it then trusts that size.
  Duration sizeCache{300'000};
  /// For a transfer that makes no progress.
  Duration stall{30'000};
  /// Before a failed read is tried again, times the number of failures in a row.
  Duration retryPause{200};
  /// For a reader slot to come free: a player that seeks asks again before its dropped request has wound down.
  Duration readerSlot{1'000};
};

Timeouts timeouts();
/// "30 s", or "300 ms" for a limit that is not in whole seconds.
std::string spoken(Duration duration);
/// For tests.
void setTimeouts(const Timeouts &limits);

} // namespace Cloud
