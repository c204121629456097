#include "connector/comms.h"

#include "base/log.h"
#include "base/threads.h"
#include "ipc/page_names.h"

#include <algorithm>

namespace Comms {

using namespace Util::FieldType;

namespace {

constexpr uint64_t kUsersPageSize = 512 * 1024;

constexpr int kFinishPasses = 8;
constexpr int kFirstStoppingPass = 5;
constexpr uint64_t kFinishPassMs = 250;

} // namespace

std::atomic<uint8_t> defaultCommFlags = 0;

Comms::~Comms() {
  releaseRecord();
  if (isMaster() && page) {
    finishAll();
    // The lock goes first: whoever finds a successor of this page must not find this page's lock.
    lock.unlink();
    page.retire();
  }
  detach();
}

void Comms::reload(const std::string &pageName, uint64_t size, bool asMaster, bool reIssue) {
  attach(pageName, pageName, size, asMaster ? Role::Master : Role::Member, reIssue);
}

void Comms::attach(const std::string &pageName, const std::string &lockName, uint64_t size, Role newRole,
                   bool reIssue) {
  if (!pageSize) pageSize = size;
  const bool claims = newRole == Role::Member || newRole == Role::Peer;
  const bool staysAttached = page.name == pageName && page.isCurrent();
  if (!staysAttached || !claims || reIssue || !ownsRecord()) releaseRecord();
  if (!staysAttached) detach();
  role = newRole;
  if ((!staysAttached && !openTable(pageName, lockName)) || (!isMaster() && table.isExit())) {
    releaseRecord();
    detach();
  } else if (claims && !holdsRecord()) {
    claimRecord();
  }
}

bool Comms::openTable(const std::string &pageName, const std::string &lockName) {
  const bool mayCreate = isMaster() || role == Role::Peer;
  page.init(pageName, pageSize, mayCreate);
  if (!page) {
    VESK_LOG(Warn, "Unable to open page %s", pageName.c_str());
    return false;
  }
  page.master = runsWithoutMaster();
  lock.openLock(lockName);
  if (mayCreate) layOutTable();
  table = Util::RelAccX(page.mapped);
  fieldAccess();
  return table.isReady();
}

void Comms::layOutTable() {
  const IPC::semGuard guard(&lock);
  table = Util::RelAccX(page.mapped, false);
  if (table.isReady() || table.isExit()) return;
  addFields();
  table.setRCount(static_cast<uint32_t>((page.len - table.getOffset()) / table.getRSize()));
  table.setEndPos(1);
  table.setReady();
}

void Comms::claimRecord() {
  {
    const IPC::semGuard guard(&lock);
    const bool takesGone = runsWithoutMaster();
    for (size_t record = 0, count = table.getRCount(); record < count; ++record) {
      const uint64_t state = status.uint(record);
      if (takesGone ? inUse(state) : state != 0) continue;
      index = record;
      nullFields();
      status.set(defaultCommFlags | Status::Active, index);
      if (recordCount() <= index) table.setEndPos(index + 1);
      return;
    }
  }
  VESK_LOG(Fail, "Could not register entry on comm page!");
  detach();
}

bool Comms::ownsRecord() const { return inUse(number(status)) && getPid() == ownPid; }

void Comms::releaseRecord() {
  if (ownsRecord()) {
    IPC::setBits(status.ptr(index), Status::Gone);
    notifyChange();
  }
  index = kNoRecord;
}

void Comms::detach() {
  table = {};
  page.close();
  lock.close();
}

Comms::operator bool() const { return page && (readsAll() || inUse(number(status))); }

void Comms::setMaster(bool asMaster) {
  role = asMaster ? Role::Master : Role::Member;
  page.master = asMaster;
}

uint8_t Comms::getStatus() const { return holdsRecord() ? static_cast<uint8_t>(number(status)) : Status::Gone; }

void Comms::setStatus(uint8_t value) {
  write(status, value);
  if (inUse(value) || !holdsRecord()) return;
  index = kNoRecord;
  notifyChange();
}

void Comms::setPid(uint32_t value) { write(pid, ownPid = value); }

void Comms::setRecordCount(size_t count, size_t seenCount) {
  if (!page || role == Role::Observer) return;
  const IPC::semGuard guard(&lock);
  size_t end = recordCount();
  if (end > seenCount) return;
  // A claim below the seen count does not show in the count.
  while (end > count && !status.uint(end - 1)) --end;
  table.setEndPos(std::max(end, count));
}

size_t Comms::sweep(const std::function<void(size_t)> &visit) {
  if (!isMaster()) return 0;
  const size_t end = recordCount();
  size_t remaining = 0;
  for (size_t record = 0; record < end; ++record) {
    const uint8_t state = getStatus(record);
    if (inUse(state) && ownerRuns(record)) {
      ++remaining;
      if (visit) visit(record);
    } else if (state) {
      IPC::exchangeByte(status.ptr(record), state, 0);
    }
  }
  if (end > 1) setRecordCount(1, end);
  return remaining;
}

bool Comms::ownerRuns(size_t record) const { return Util::threadAlive(static_cast<int>(pid.uint(record))); }

bool Comms::mustWaitFor(size_t record) const {
  const uint8_t state = getStatus(record);
  return inUse(state) && !(state & Status::Unwatched) && getPid(record) > 1 && ownerRuns(record);
}

void Comms::finishAll() {
  for (int pass = 0; isMaster() && pass < kFinishPasses; ++pass) {
    for (size_t record = 0; record < recordCount(); ++record) {
      if (pass >= kFirstStoppingPass && mustWaitFor(record)) Util::stopThread(static_cast<int>(getPid(record)));
      if (inUse(getStatus(record))) IPC::setBits(status.ptr(record), Status::DisconnectRequested);
    }
    notifyChange();
    const auto allLeft = [this] {
      for (size_t record = 0; record < recordCount(); ++record) {
        if (mustWaitFor(record)) return false;
      }
      return true;
    };
    if (page.waitUntil(kFinishPassMs, allLeft)) return;
  }
}

void Comms::addFields() {
  table.addField("status", UInt8);
  table.addField("pid", UInt64);
}

void Comms::nullFields() { setPid(Util::getPid()); }

void Comms::fieldAccess() {
  status = table.getFieldAccX("status");
  pid = table.getFieldAccX("pid");
}

Users::Users(const Users &other) : Comms() {
  if (!other) return;
  reload(other.streamName, other.getTrack(), Status::Active);
  setKeyNum(other.getKeyNum());
}

void Users::reload(const std::string &stream, bool asMaster, bool reIssue) {
  attachToStream(stream, asMaster ? Role::Master : Role::Member, reIssue);
}

void Users::reload(const std::string &stream, size_t trackIndex, uint8_t statusBits) {
  attachToStream(stream, Role::Member, false, trackIndex);
  write(track, trackIndex);
  setKeyNum(0);
  setStatus(statusBits | defaultCommFlags);
}

void Users::reloadReadonly(const std::string &stream) { attachToStream(stream, Role::Observer, false); }

void Users::attachToStream(const std::string &stream, Role newRole, bool reIssue, size_t trackIndex) {
  streamName = stream;
  claimedTrack = trackIndex;
  attach(IPC::PageName::users(stream), IPC::SemaphoreName::users(stream), kUsersPageSize, newRole, reIssue);
}

void Users::addFields() {
  Comms::addFields();
  table.addField("track", UInt64);
  table.addField("keynum", UInt64);
}

void Users::nullFields() {
  Comms::nullFields();
  write(track, claimedTrack);
  setKeyNum(0);
}

void Users::fieldAccess() {
  Comms::fieldAccess();
  track = table.getFieldAccX("track");
  keyNum = table.getFieldAccX("keynum");
}

} // namespace Comms
