// The state of a stream, which its input publishes in a page of two bytes, and whether that input runs.
#pragma once

#include "ipc/shared_memory.h"

#include <functional>

enum StreamState : uint8_t {
  STREAM_OFFLINE = 0,
  STREAM_INIT = 1,
  STREAM_BOOT = 2,
  STREAM_WAIT = 3,
  STREAM_READY = 4,
  STREAM_SHUTDOWN = 5,
  STREAM_INVALID = 255,
};

namespace Util {

inline constexpr uint64_t kStatePageSize = 2;

/// A `StreamState`; a stream without a state page is offline.
uint8_t getStreamStatus(const std::string &streamName);
/// The progress of that state in 255ths; 0 when unknown.
uint8_t getStreamStatusPercentage(const std::string &streamName);
/// Whether someone holds the stream's input semaphore. Asking does not take it.
bool streamAlive(const std::string &streamName);

/// For the input, with its handle on the stream's state page. Wakes the waits below.
void setStreamStatus(const IPC::sharedPage &statePage, uint8_t state);

/// Waits until `accept` likes the state, the time has run out or the thread is stopped; gives the last state seen.
uint8_t waitForStreamStatus(const std::string &streamName, uint64_t timeoutMs,
                            const std::function<bool(uint8_t state)> &accept);

/// Tests `condition` whenever any stream changes its state, and every 250 ms; false at the time limit or on a stop.
bool waitForStreamChange(uint64_t timeoutMs, const std::function<bool()> &condition);
void announceStreamChange();

} // namespace Util
