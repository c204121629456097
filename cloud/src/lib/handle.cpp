/*
 * Takes a handle down by stopping its server and then waiting briefly for other users of the
 * storage.
 */
#include "lib/handle.h"

#include "util/timeouts.h"

#include <thread>

lmrc_handle::~lmrc_handle() {
  using namespace std::chrono_literals;
  // Must come before the wait, because the server has a share in the storage too.
  server.reset();
  for (const auto limit = Cloud::Clock::now() + 1s; storage.use_count() > 1 && Cloud::Clock::now() < limit;)
    std::this_thread::sleep_for(1ms);
}
