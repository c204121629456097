// Caps on the threads that wait for storage services, over all servers of the process.
#pragma once

#include <atomic>
#include <memory>

namespace Cloud {

class Slots {
public:
  /// Given back when its last copy goes.
  using Slot = std::shared_ptr<Slots>;

  explicit constexpr Slots(int capacity) : capacity_(capacity) {}

  /// Null when all are taken. Only for the runtime's thread; any thread may give one back.
  Slot take() {
    if (taken_ >= capacity_) return nullptr;
    ++taken_;
    return {this, [](Slots *slots) { --slots->taken_; }};
  }

  int taken() const { return taken_; }

private:
  const int capacity_;
  std::atomic<int> taken_ = 0;
};

inline constinit Slots readerSlots{8}, statSlots{32};

} // namespace Cloud
