#include "app/end_of_run.h"

#include "common/waker.h"

#include <atomic>

namespace Renda {
namespace {

const Waker g_ended;
std::atomic<bool> g_signalled = false;

void onSignal(int) {
  g_signalled = true;
  g_ended.wake();
}

} // namespace

EndOfRun::EndOfRun() {
  g_ended.clear();
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &formerInterrupt_);
  ::sigaction(SIGTERM, &action, &formerTerminate_);
}

EndOfRun::~EndOfRun() {
  ::sigaction(SIGINT, &formerInterrupt_, nullptr);
  ::sigaction(SIGTERM, &formerTerminate_, nullptr);
}

bool EndOfRun::signalled() { return g_signalled; }

void EndOfRun::wait(const RunContext &ctx) const {
  const std::stop_callback onStop(ctx.stop, [] { g_ended.wake(); });
  g_ended.wait(ctx.deadline);
}

} // namespace Renda
