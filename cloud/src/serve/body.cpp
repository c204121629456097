/*
 * Sends one range to a player's socket and carries on after failed reads. `start` puts `run` on a
 * thread of its own, which sends the head and lets `pump_body` repeat `range_reader` until the
 * range is out, a stop is requested or too many reads have failed. Chunks go to the socket through
 * `deliver`, which notes the progress that the watchdog checks from the runtime's thread; hence
 * the atomics. When `run` is over, a posted step cancels the watchdog and tells the caller.
 */
#include "serve/body.h"

#include "base/stoppable_sleep.h"
#include "serve/log.h"
#include "serve/relay.h"
#include "serve/response.h"
#include "util/or_else.h"
#include "util/platform.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <system_error>

namespace Cloud {

namespace {

constexpr int kMaxFailures = 3;

} // namespace

std::shared_ptr<BodyTransfer> BodyTransfer::start(const TransferJob &job, Slots::Slot slot, Runtime::Callback ended) {
  const int on = 1;
  setsockopt(job.socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const auto transfer = std::make_shared<BodyTransfer>(job);
  // The watchdog's callback holds the transfer that owns the timer. Cancelling it lets go of that
  // reference, so the transfer can be destroyed.
  const auto windDown = [transfer, ended = std::move(ended)] {
    transfer->watchdog_.cancel();
    ended();
  };
  try {
    Platform::startThread("lmrc-remote-read", [transfer, windDown, slot = std::move(slot)] {
      transfer->run();
      ignoringFailure([&] { Runtime::post(windDown); });
    });
  } catch (const std::system_error &error) {
    // The system's answer when no further thread may be created.
    if (error.code() == std::errc::resource_unavailable_try_again)
      logEvent("read thread cap reached" + transfer->pathAndPosition());
    else
      logEvent("reader spawn failed" + transfer->pathAndPosition() + " err=" + osErrorText(error.code().value()) +
               " stall=1");
    return nullptr;
  }
  // Armed only once the thread exists, so a null result leaves no timer behind.
  transfer->stall_watchdog();
  return transfer;
}

void BodyTransfer::abort() {
  // The stop comes first, so that a write broken by the shutdown is followed by no retry. The
  // shutdown wakes a blocked write but leaves the descriptor to its owner.
  stop_.request_stop();
  ::shutdown(job_.socket, SHUT_RDWR);
}

void BodyTransfer::run() noexcept {
  try {
    if (sendFileHead(job_.socket, job_.range, job_.fileSize, job_.partial)) pump_body();
  } catch (...) {
    ignoringFailure([this] { logEvent("pump task failed path=" + job_.path); });
  }
}

void BodyTransfer::pump_body() {
  const std::stop_callback onServerStop(job_.site->stop.get_token(), [this] { abort(); });
  const Timeouts &limits = job_.site->limits;
  for (int earlier = 0; !stop_.stop_requested(); earlier = failures_) {
    const uint64_t from = sent_;
    const Clock::time_point began = Clock::now();
    const auto failure = range_reader();
    if (!failure || stop_.stop_requested()) break;
    // Chunks clear the count of failures, but not those of a reader that trickled for a window and more: new readers
    // of a service that keeps so slow would go on for ever.
    const auto lasted = std::chrono::duration_cast<Duration>(Clock::now() - began);
    // With a `leastRate` of 1000, a read that lasted 20,000 ms must have sent 20,000 bytes. If it
    // sent fewer, the count from before it is put back, so 1 becomes 2 on the next line instead of
    // starting again at 1.
    if (lasted >= limits.rateWindow && sent_ - from < limits.leastRate * static_cast<uint64_t>(lasted.count()) / 1000)
      failures_ = earlier;
    logEvent("read failed" + pathAndPosition() + " err=" + *failure + " stall=" + std::to_string(++failures_));
    if (failures_ == kMaxFailures) break;
    // The pause grows with the count: one `retryPause` after the first failure, two after the
    // second. A stop cuts it short.
    Util::sleepUntil(Clock::now() + failures_.load() * limits.retryPause, stop_.get_token());
  }
  if (sent_ != job_.range.length)
    logEvent("short write path=" + job_.path + " want=" + std::to_string(job_.range.length) +
             " got=" + std::to_string(sent_));
}

std::optional<std::string> BodyTransfer::range_reader() {
  // Resumes where sending stopped: of offset 100 and length 50 with 20 bytes sent, it asks for
  // offset 120 and length 30.
  const ByteRange rest{job_.range.offset + sent_, job_.range.length - sent_};
  try {
    // Declared inside the `try`, so that it is gone before `sent_` is compared with the length
    // below.
    std::optional<Relay> relay;
    uint64_t passed = 0;
    const auto pass = [&](std::string_view chunk) {
      passed += chunk.size();
      // The last chunk has no read left to overlap with, and a short range is nearly always one chunk: that one goes
      // out from here, without a thread in between.
      if (passed < rest.length) {
        if (!relay) relay.emplace([this](std::string_view piece) { deliver(piece); });
        relay->pass(chunk);
      } else {
        // The relay has to finish first, or a chunk it still holds could be written after the last
        // one.
        relay.reset();
        deliver(chunk);
      }
      return !stop_.stop_requested();
    };
    if (const auto storage = job_.site->storage.lock()) storage->read(job_.path, rest, pass, stop_.get_token());
  } catch (const Error &error) {
    return error.text();
  }
  if (sent_ == job_.range.length) return std::nullopt;
  return "unexpected eof";
}

void BodyTransfer::deliver(std::string_view chunk) {
  // A chunk that follows a failed write would land in the wrong place.
  if (stop_.stop_requested()) return;
  failures_ = 0;
  lastProgress_ = Clock::now();
  // Tells the watchdog whether a standstill is the player's or the storage's.
  writing_ = true;
  // `sent_` counts whole chunks only. After a failed write the position in the stream is unknown,
  // so the transfer stops instead of resuming.
  if (sendAll(job_.socket, chunk))
    sent_ += chunk.size();
  else
    stop_.request_stop();
  // Noted again, so that a slow write does not use up the time of the read that follows.
  lastProgress_ = Clock::now();
  writing_ = false;
}

void BodyTransfer::stall_watchdog() {
  const Duration limit = job_.site->limits.stall;
  // Progress does not touch the timer; it finds out when it fires. With a limit of 30 s and
  // progress 10 s ago, it sleeps another 20 s.
  if (const auto left = lastProgress_.load() + limit - Clock::now(); left > left.zero())
    return watchdog_.start(left, [self = shared_from_this()] { self->stall_watchdog(); });

  if (writing_ || failures_ > 0)
    logEvent("stalled " + inSeconds(limit) + ", closing path=" + job_.path);
  else
    logEvent("remote read timed out after " + inSeconds(limit) + pathAndPosition());
  abort();
}

std::string BodyTransfer::pathAndPosition() const {
  return " path=" + job_.path + " at=" + std::to_string(job_.range.offset + sent_);
}

} // namespace Cloud
