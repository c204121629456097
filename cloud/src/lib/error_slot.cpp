#include "lib/error_slot.h"

#include <map>

namespace Cloud {

void ErrorSlot::set(std::string text) { replace(std::make_shared<const std::string>(std::move(text))); }

void ErrorSlot::clear() { replace(nullptr); }

void ErrorSlot::replace(std::shared_ptr<const std::string> text) {
  const std::lock_guard lock(state_->mutex);
  state_->text.swap(text);
}

const char *ErrorSlot::lend() const {
  thread_local std::map<std::weak_ptr<State>, std::shared_ptr<const std::string>, std::owner_less<>> loans;
  std::erase_if(loans, [](const auto &loan) { return loan.first.expired(); });
  const std::lock_guard lock(state_->mutex);
  return state_->text ? (loans[state_] = state_->text)->c_str() : nullptr;
}

} // namespace Cloud
