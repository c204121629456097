// The text of the latest failure, which one thread may be reading while another replaces it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Cloud {

class ErrorSlot {
public:
  void set(std::string text);
  void clear();
  /// Null when clear. The text lasts while it is the slot's, and beyond that until the calling thread ends, the slot
  /// goes, or this thread is lent the slot's next text.
  const char *lend();

private:
  using Text = std::shared_ptr<const std::string>;

  void replace(Text text);

  std::mutex mutex_;
  Text text_;
  /// Not thread-local, which a host's exit handlers would find destroyed. The system reuses ids, so there stay few.
  std::map<std::thread::id, Text> loans_;
};

} // namespace Cloud
