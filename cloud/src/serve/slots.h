// Caps on the threads that wait for a storage service. Each range server has its own, so that a slow service, which
// holds its places for as long as it delivers, cannot take those of another handle's players.
#pragma once

#include <atomic>
#include <memory>

namespace Cloud {

class Slots : public std::enable_shared_from_this<Slots> {
public:
  /// Given back when its last copy goes.
  using Slot = std::shared_ptr<Slots>;

  explicit Slots(int capacity) : capacity_(capacity) {}

  /// Null when all are taken. Only for the runtime's thread; any thread may give one back.
  Slot take() {
    if (taken_ >= capacity_) return nullptr;
    ++taken_;
    ++takenInProcess_;
    return {this, [self = shared_from_this()](Slots *) {
              --self->taken_;
              --takenInProcess_;
            }};
  }

  int taken() const { return taken_; }
  /// Of every server of the process.
  static int takenInProcess() { return takenInProcess_; }

private:
  const int capacity_;
  std::atomic<int> taken_ = 0;
  static inline std::atomic<int> takenInProcess_ = 0;
};

} // namespace Cloud
