#include "connector/stream_state.h"

#include "base/immortal.h"
#include "ipc/event.h"
#include "ipc/page_names.h"
#include "ipc/shared_word.h"

namespace Util {

namespace {

constexpr size_t kStateAt = 0, kProgressAt = 1;
/// For changes that nobody announces, such as a semaphore being taken.
constexpr uint64_t kRecheckMs = 250;

/// One for all streams: a waiter may be there before the state page is, and states change rarely.
struct StreamChanged : IPC::Event {};

uint8_t stateByte(const std::string &streamName, size_t at) {
  const IPC::sharedPage page(IPC::PageName::state(streamName), kStatePageSize, false, false);
  return page && at < page.len ? IPC::loadWord<uint8_t>(page.mapped + at) : 0;
}

} // namespace

uint8_t getStreamStatus(const std::string &streamName) { return stateByte(streamName, kStateAt); }

uint8_t getStreamStatusPercentage(const std::string &streamName) { return stateByte(streamName, kProgressAt); }

bool streamAlive(const std::string &streamName) {
  const IPC::semaphore input(IPC::SemaphoreName::input(streamName).c_str(), O_RDWR, 0777, 0, true);
  return input && input.getVal() == 0;
}

void setStreamStatus(const IPC::sharedPage &statePage, uint8_t state) {
  if (!statePage) return;
  IPC::storeWord<uint8_t>(statePage.mapped + kStateAt, state);
  statePage.notifyChange();
  announceStreamChange();
}

uint8_t waitForStreamStatus(const std::string &streamName, uint64_t timeoutMs,
                            const std::function<bool(uint8_t)> &accept) {
  uint8_t state = STREAM_OFFLINE;
  waitForStreamChange(timeoutMs, [&] { return accept(state = getStreamStatus(streamName)); });
  return state;
}

bool waitForStreamChange(uint64_t timeoutMs, const std::function<bool()> &condition) {
  return immortal<StreamChanged>().waitFor(timeoutMs, condition, kRecheckMs);
}

void announceStreamChange() { immortal<StreamChanged>().raise(); }

} // namespace Util
