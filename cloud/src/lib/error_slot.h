// The text of the latest failure, which one thread may be reading while another replaces it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace Cloud {

class ErrorSlot {
public:
  void set(std::string text);
  void clear();
  /// Null when clear. The text lasts while it is the slot's, and beyond that until the calling thread ends, the slot
  /// goes, or this thread is lent the slot's next text.
  const char *lend() const;

private:
  struct State {
    std::mutex mutex;
    std::shared_ptr<const std::string> text;
  };

  void replace(std::shared_ptr<const std::string> text);

  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace Cloud
