// For places that no exception may leave: C callers, destructors and thread bodies.
#pragma once

namespace Cloud {

/// The result of `action`, or `failed` when it throws.
template <class Result, class Action>
Result orElse(Result failed, Action action) noexcept {
  try {
    return action();
  } catch (...) {
    return failed;
  }
}

template <class Action>
void ignoringFailure(Action action) noexcept {
  try {
    action();
  } catch (...) {
  }
}

} // namespace Cloud
