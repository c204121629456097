#include "serve/relay.h"

#include "util/platform.h"

namespace Cloud {

Relay::Relay(std::function<void(std::string_view)> sink) : sink_(std::move(sink)), thread_([this] { run(); }) {}

Relay::~Relay() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_one();
}

void Relay::pass(std::string_view chunk) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty(); });
  waiting_ = chunk;
  lock.unlock();
  changed_.notify_one();
}

void Relay::run() {
  Platform::nameThisThread("lmrc-pump");
  for (std::string chunk;; chunk.clear()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_.empty() || closed_; });
    if (waiting_.empty()) return;
    chunk.swap(waiting_);
    lock.unlock();
    changed_.notify_one();
    sink_(chunk);
  }
}

} // namespace Cloud
