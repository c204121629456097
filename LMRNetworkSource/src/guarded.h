// Keeps exceptions away from the C code that calls us: the host's and libVLC's.
#pragma once

#include <exception>

namespace lmr {

/// Not `catch (...)`: libVLC cancels its threads, and that unwinding has to pass.
template <typename Action>
void guarded(Action action) {
  try {
    action();
  } catch (const std::exception &) {
  }
}

template <typename Result, typename Action>
Result guarded(Result onFailure, Action action) {
  guarded([&] { onFailure = action(); });
  return onFailure;
}

} // namespace lmr
