/*
 * Keeps a text behind a mutex and lends it by shared ownership, so replacing it frees nothing that
 * a thread was lent.
 */
#include "lib/error_slot.h"

namespace Cloud {

void ErrorSlot::set(std::string text) { replace(std::make_shared<const std::string>(std::move(text))); }

void ErrorSlot::clear() { replace(nullptr); }

void ErrorSlot::replace(Text text) {
  const std::lock_guard lock(mutex_);
  // The old text leaves with the parameter, after the lock is released.
  text_.swap(text);
}

const char *ErrorSlot::lend() {
  const std::lock_guard lock(mutex_);
  return text_ ? (loans_[std::this_thread::get_id()] = text_)->c_str() : nullptr;
}

} // namespace Cloud
