// The threads that serve one connection each.
//
// The allocator keeps what a thread has freed in that thread's arena, for the next thread to use. After a crowd that
// is a lot of memory that nobody uses: it goes back to the system each time the crowd has halved.
#pragma once

namespace Util {

/// Counts the calling thread as a connection thread for as long as it exists.
class ConnectionThread {
public:
  ConnectionThread();
  ~ConnectionThread();
  ConnectionThread(const ConnectionThread &) = delete;
  ConnectionThread &operator=(const ConnectionThread &) = delete;
};

} // namespace Util
