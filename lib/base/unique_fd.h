// The owner of one file descriptor.
#pragma once

#include <unistd.h>
#include <utility>

namespace Util {

class UniqueFd {
public:
  UniqueFd() = default;
  /// Adopts `fd`; a negative value makes an empty owner.
  explicit UniqueFd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  void reset(int fd = -1) {
    // Never repeated on EINTR: the number may already belong to another thread.
    if (const int old = std::exchange(fd_, fd < 0 ? -1 : fd); old >= 0) ::close(old);
  }

private:
  int fd_ = -1;
};

} // namespace Util
