/*
 * Runs one event loop on one detached thread and hands it callbacks, timers and socket waits. The
 * `Loop` is made by the first call that needs its executor, and whatever is built here shares that
 * executor. Work reaches the thread by being queued, so callbacks run one after another.
 */
#include "util/runtime.h"

#include "base/immortal.h"
#include "util/platform.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/basic_stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <future>

namespace Cloud::Runtime {

namespace {

using Executor = asio::io_context::executor_type;

class Loop {
public:
  // The members are built before this body runs, so the thread finds the context and its work
  // guard ready.
  Loop() {
    Platform::startThread("lmrc-runtime", [this] { run(); });
  }
  Executor executor() { return context_.get_executor(); }

private:
  void run() {
    for (;;) {
      try {
        context_.run();
      } catch (...) {
        // A callback that fails takes its own connection with it, and nothing else.
      }
    }
  }

  asio::io_context context_;
  // Keeps `run` from returning while nothing is queued. It must follow `context_`, whose executor
  // it takes.
  asio::executor_work_guard<Executor> work_{executor()};
};

Executor executor() { return Util::immortal<Loop>().executor(); }

} // namespace

void post(Callback callback) { asio::post(executor(), std::move(callback)); }

void runAndWait(const Callback &callback) {
  // Shared because std::function needs a copyable callable and a packaged_task can only be moved.
  // The task also carries an exception from the callback back to the caller of `get`.
  const auto task = std::make_shared<std::packaged_task<void()>>(callback);
  std::future<void> done = task->get_future();
  post([task] { (*task)(); });
  done.get();
}

struct Timer::State {
  asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor> timer{executor()};
  /// Asio cannot take back a wait that has expired and is queued; this tells such a wait from the current one.
  std::atomic<uint64_t> round{0};
};

Timer::Timer() : state_(std::make_shared<State>()) {}

Timer::~Timer() { cancel(); }

void Timer::start(Clock::duration delay, Callback callback) {
  state_->timer.expires_after(delay);
  // The handler holds the state, so it may still run after the timer is gone. If `start` made
  // round 1 and `cancel` then round 2, the queued handler finds 2 and does nothing.
  state_->timer.async_wait([state = state_, round = ++state_->round, callback = std::move(callback)](std::error_code) {
    if (state->round == round) callback();
  });
}

void Timer::cancel() {
  ++state_->round;
  state_->timer.cancel();
}

struct Socket::State {
  asio::posix::basic_stream_descriptor<Executor> descriptor{executor()};
};

Socket::Socket(Util::UniqueFd socket) : state_(std::make_unique<State>()) {
  state_->descriptor.assign(socket.get());
  // Given up only after `assign` has succeeded; if that throws, `socket` still owns the
  // descriptor.
  static_cast<void>(socket.release());
}

Socket::~Socket() = default;

int Socket::fd() const { return state_->descriptor.native_handle(); }

void Socket::whenReadable(Callback callback) {
  state_->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                [callback = std::move(callback)](std::error_code error) {
                                  // Closing the descriptor ends a pending wait with an error,
                                  // which drops the callback.
                                  if (!error) callback();
                                });
}

void Socket::close() {
  std::error_code ignored;
  state_->descriptor.close(ignored);
}

} // namespace Cloud::Runtime
