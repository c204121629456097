// Sends a range of a file to a player.
//
// One thread reads from the storage and a second writes to the player, but the last chunk goes out from the first:
// there is nothing left to read meanwhile. The watchdog is a timer on the runtime, which can end both kinds of wait.
#pragma once

#include "serve/site.h"
#include "serve/slots.h"
#include "util/runtime.h"

namespace Cloud {

struct TransferJob {
  std::shared_ptr<Site> site;
  std::string path;
  /// The caller's, who keeps it open until the transfer has ended.
  int socket = -1;
  ByteRange range;
  uint64_t fileSize = 0;
  bool partial = false;
};

class BodyTransfer : public std::enable_shared_from_this<BodyTransfer> {
public:
  /// On the runtime's thread, where `ended` is called later. Sends the head too; null, with nothing sent, when no
  /// thread can be started.
  static std::shared_ptr<BodyTransfer> start(const TransferJob &job, Slots::Slot slot, Runtime::Callback ended);

  explicit BodyTransfer(TransferJob job) : job_(std::move(job)) {}

  /// Cancels the read and shuts the socket down. From any thread.
  void abort();

private:
  void run() noexcept;
  void pump_body();
  /// One request for all that is still missing; returns why it failed, unless there is nothing more to do.
  std::optional<std::string> range_reader();
  void deliver(std::string_view chunk);
  void stall_watchdog();

  std::string pathAndPosition() const;

  const TransferJob job_;
  std::stop_source stop_;
  Runtime::Timer watchdog_;
  std::atomic<Clock::time_point> lastProgress_ = Clock::now();
  std::atomic<bool> writing_ = false;
  std::atomic<uint64_t> sent_ = 0;
  /// Reads that failed since the latest chunk.
  std::atomic<int> failures_ = 0;
};

} // namespace Cloud
