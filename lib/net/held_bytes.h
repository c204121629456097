// What peers make this process hold with messages that they have begun and not ended: request heads, websocket
// messages. Each holds a little on its own. Beyond that it draws on one share that all such messages have together,
// so that a crowd of large unfinished messages is refused long before it holds the memory of the process, while
// ordinary ones are never refused for what others hold.
#pragma once

#include <cstddef>

namespace HTTP {

class HeldBytes {
public:
  /// A message holds this much without drawing on the share: more than any ordinary head or player's command.
  static constexpr size_t kFree = 8 << 10;
  /// A thousand connections may wait, each with a head of up to 64 KiB or a websocket message.
  static constexpr size_t kShared = 16 << 20;

  HeldBytes() = default;
  /// A copy draws nothing.
  HeldBytes(const HeldBytes &) {}
  HeldBytes &operator=(const HeldBytes &other) {
    if (this != &other) hold(0);
    return *this;
  }
  ~HeldBytes() { hold(0); }

  /// False, with the share as it was, when there is not enough left for a message of `bytes`.
  bool hold(size_t bytes);

private:
  size_t drawn = 0;
};

} // namespace HTTP
