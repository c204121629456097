// Statistics records: how connector threads tell each other who is watching what.
//
// A page holds one record table. Each connection claims a record, fills it and marks it gone when it ends; the page's
// master, if it has one, watches them all. Accessors with a record index work for a master only; without the right or
// without a record, getters give 0 or nothing and setters do nothing.
#pragma once

#include "ipc/rel_acc_x.h"
#include "ipc/shared_memory.h"

#include <atomic>
#include <functional>

namespace Comms {

/// The bits of a record's status byte; 0 is a free record.
namespace Status {
inline constexpr uint8_t Active = 0x01;
/// `finishAll` neither waits for the owner nor stops it.
inline constexpr uint8_t Unwatched = 0x08;
inline constexpr uint8_t DisconnectRequested = 0x10;
inline constexpr uint8_t Gone = 0x20;
} // namespace Status

/// What a session id is made of, by kind of connector: 8 stream name, 4 peer address, 2 token, 1 protocol.
extern std::atomic<uint8_t> sessionViewerMode, sessionInputMode, sessionOutputMode, sessionUnspecifiedMode;
/// How the HTTP front's own connections count: 2 as outputs, 3 not at all, 4 as unspecified, else as viewers.
extern std::atomic<uint8_t> sessionStreamInfoMode;
/// Where session tokens travel: 1 from the query, 2 from the cookie, 4 into URIs, 8 into the cookie.
extern std::atomic<uint8_t> tknMode;
/// Added to the status of every record that is claimed.
extern std::atomic<uint8_t> defaultCommFlags;

/// Refreshes the modes from the global configuration, at most every five seconds. 0 stands for the present time.
void sessionConfigCache(uint64_t bootMs = 0);

class Comms {
public:
  Comms() = default;
  Comms(const Comms &) = delete;
  Comms &operator=(const Comms &) = delete;
  /// Marks the own record gone. A master runs `finishAll` and retires the page.
  virtual ~Comms();

  /// A master attaches to the page or creates it. Anyone else waits for it and claims a record; a record already held
  /// in that page is kept unless `reIssue` is set, and any other is marked gone.
  void reload(const std::string &pageName, uint64_t size, bool asMaster = false, bool reIssue = false);
  /// A master is attached; anyone else also holds a record that is in use.
  explicit operator bool() const;
  void setMaster(bool asMaster);

  /// `Status::Gone` for a handle without a record.
  uint8_t getStatus() const;
  /// A status that is free or gone gives the record up, since it may be someone else's from then on.
  void setStatus(uint8_t value);
  uint8_t getStatus(size_t record) const { return static_cast<uint8_t>(number(status, record)); }
  void setStatus(uint8_t value, size_t record) { write(status, value, record); }
  uint32_t getPid() const { return static_cast<uint32_t>(number(pid)); }
  void setPid(uint32_t value);
  uint32_t getPid(size_t record) const { return static_cast<uint32_t>(number(pid, record)); }
  void setPid(uint32_t value, size_t record) { write(pid, value, record); }

  /// Every record in use lies below this.
  size_t recordCount() const { return table.getEndPos(); }
  /// Does nothing when the count has grown beyond `seenCount`, and never cuts off a record in use.
  void setRecordCount(size_t count, size_t seenCount);

  /// For a master: frees the records that are gone or whose thread has ended, calls `visit` with the index of each of
  /// the others, and shrinks the record count to them. Returns how many those are.
  size_t sweep(const std::function<void(size_t record)> &visit = {});
  /// For a master: asks every owner to disconnect and waits up to two seconds, stopping those who do not.
  void finishAll();

  /// The page's event (see `IPC::sharedPage`). It is raised when a record is given up and when disconnects are
  /// requested; a viewer raises it itself once its record holds a new wish.
  uint64_t changeCount() const { return page.changeCount(); }
  void notifyChange() const { page.notifyChange(); }
  bool waitForChange(uint64_t seenCount, uint64_t timeoutMs) const { return page.waitForChange(seenCount, timeoutMs); }

protected:
  enum class Role {
    Master,
    /// Claims a record.
    Member,
    /// Claims a record, and creates the page if it is the first.
    Peer,
    /// Reads every record and changes nothing.
    Observer,
  };

  virtual void addFields();
  virtual void nullFields();
  virtual void fieldAccess();
  /// Whether pages of this kind can do without a master: claims take gone records, and the last holder frees the page.
  virtual bool runsWithoutMaster() const { return false; }

  void attach(const std::string &pageName, const std::string &lockName, uint64_t size, Role newRole, bool reIssue);
  /// Marks the own record gone and forgets it.
  void releaseRecord();
  bool holdsRecord() const { return index != kNoRecord; }
  bool isMaster() const { return role == Role::Master; }
  bool readsAll() const { return isMaster() || role == Role::Observer; }
  bool ownerRuns(size_t record) const;
  static bool inUse(uint64_t status) { return status && !(status & Status::Gone); }

  uint64_t number(const Util::FieldAccX &field) const { return holdsRecord() ? field.uint(index) : 0; }
  uint64_t number(const Util::FieldAccX &field, size_t record) const { return readsAll() ? field.uint(record) : 0; }
  std::string text(const Util::FieldAccX &field) const { return holdsRecord() ? field.string(index) : ""; }
  std::string text(const Util::FieldAccX &field, size_t record) const { return readsAll() ? field.string(record) : ""; }

  template <typename Value>
  void write(Util::FieldAccX &field, const Value &value) {
    if (holdsRecord()) field.set(value, index);
  }
  template <typename Value>
  void write(Util::FieldAccX &field, const Value &value, size_t record) {
    if (isMaster()) field.set(value, record);
  }

  static constexpr size_t kNoRecord = SIZE_MAX;

  size_t index = kNoRecord;
  IPC::sharedPage page;
  Util::RelAccX table;
  Util::FieldAccX status, pid;

private:
  bool openTable(const std::string &pageName, const std::string &lockName);
  void layOutTable();
  void claimRecord();
  bool ownsRecord() const;
  void detach();
  bool mustWaitFor(size_t record) const;

  Role role = Role::Member;
  uint64_t pageSize = 0;
  IPC::semaphore lock;
  /// What the own record's pid field holds for as long as it is ours.
  uint32_t ownPid = 0;
};

/// One viewer of one track, in the page that the stream's input owns.
class Users : public Comms {
public:
  Users() = default;
  /// Claims a record of its own, for the same track and key.
  Users(const Users &other);

  void reload(const std::string &stream, bool asMaster = false, bool reIssue = false);
  /// Claims a record for that track, with key number 0.
  void reload(const std::string &stream, size_t trackIndex, uint8_t statusBits);
  void reloadReadonly(const std::string &stream);
  explicit operator bool() const { return static_cast<bool>(page); }

  uint32_t getTrack() const { return static_cast<uint32_t>(number(track)); }
  uint32_t getTrack(size_t record) const { return static_cast<uint32_t>(number(track, record)); }
  void setTrack(uint32_t value) { write(track, value); }
  void setTrack(uint32_t value, size_t record) { write(track, value, record); }
  uint64_t getKeyNum() const { return number(keyNum); }
  uint64_t getKeyNum(size_t record) const { return number(keyNum, record); }
  void setKeyNum(uint64_t value) { write(keyNum, value); }
  void setKeyNum(uint64_t value, size_t record) { write(keyNum, value, record); }

protected:
  void addFields() override;
  void nullFields() override;
  void fieldAccess() override;

private:
  void attachToStream(const std::string &stream, Role newRole, bool reIssue, size_t trackIndex = 0);

  std::string streamName;
  /// Written before a claim shows, so that the input never sees a wish for the wrong track.
  size_t claimedTrack = 0;
  Util::FieldAccX track, keyNum;
};

/// One connection in the page of its session.
class Connections : public Comms {
public:
  void reload(const std::string &id, bool asMaster = false, bool reIssue = false);
  /// Registers a connection in the session that these details lead to, which is started if it is new.
  /// `address` is the peer's 16-byte address.
  void reload(const std::string &streamName, const std::string &address, const std::string &token,
              const std::string &protocol, const std::string &requestUrl, bool asMaster = false, bool reIssue = false);
  /// Marks the own record gone; the page stays attached.
  void unload() { releaseRecord(); }
  explicit operator bool() const { return page && (isMaster() || holdsRecord()); }

  static std::string generateSession(const std::string &stream, const std::string &address, const std::string &token,
                                     const std::string &protocol, uint8_t mode);
  /// Both are those of the last registration.
  const std::string &getSessionId() const { return sessionId; }
  const std::string &getTkn() const { return tkn; }

  void setExit();
  bool getExit() const { return table.isExit(); }
  /// Whether the record's comma-separated connector list names it.
  bool hasConnector(size_t record, const std::string &name) const;

  uint64_t getNow() const { return number(now); }
  uint64_t getNow(size_t record) const { return number(now, record); }
  void setNow(uint64_t value) { write(now, value); }
  void setNow(uint64_t value, size_t record) { write(now, value, record); }
  uint64_t getTime() const { return number(time); }
  uint64_t getTime(size_t record) const { return number(time, record); }
  void setTime(uint64_t value) { write(time, value); }
  void setTime(uint64_t value, size_t record) { write(time, value, record); }
  uint64_t getLastSecond() const { return number(lastSecond); }
  uint64_t getLastSecond(size_t record) const { return number(lastSecond, record); }
  void setLastSecond(uint64_t value) { write(lastSecond, value); }
  void setLastSecond(uint64_t value, size_t record) { write(lastSecond, value, record); }
  uint64_t getDown() const { return number(down); }
  uint64_t getDown(size_t record) const { return number(down, record); }
  void setDown(uint64_t value) { write(down, value); }
  void setDown(uint64_t value, size_t record) { write(down, value, record); }
  uint64_t getUp() const { return number(up); }
  uint64_t getUp(size_t record) const { return number(up, record); }
  void setUp(uint64_t value) { write(up, value); }
  void setUp(uint64_t value, size_t record) { write(up, value, record); }
  uint64_t getPacketCount() const { return number(packets); }
  uint64_t getPacketCount(size_t record) const { return number(packets, record); }
  void setPacketCount(uint64_t value) { write(packets, value); }
  void setPacketCount(uint64_t value, size_t record) { write(packets, value, record); }
  uint64_t getPacketLostCount() const { return number(packetsLost); }
  uint64_t getPacketLostCount(size_t record) const { return number(packetsLost, record); }
  void setPacketLostCount(uint64_t value) { write(packetsLost, value); }
  void setPacketLostCount(uint64_t value, size_t record) { write(packetsLost, value, record); }
  uint64_t getPacketRetransmitCount() const { return number(packetsResent); }
  uint64_t getPacketRetransmitCount(size_t record) const { return number(packetsResent, record); }
  void setPacketRetransmitCount(uint64_t value) { write(packetsResent, value); }
  void setPacketRetransmitCount(uint64_t value, size_t record) { write(packetsResent, value, record); }

  /// Always 16 bytes.
  std::string getHost() const { return hostOf(holdsRecord() ? host.ptr(index) : nullptr); }
  std::string getHost(size_t record) const { return hostOf(readsAll() ? host.ptr(record) : nullptr); }
  void setHost(std::string_view value) { write(host, value); }
  void setHost(std::string_view value, size_t record) { write(host, value, record); }
  std::string getStream() const { return text(stream); }
  std::string getStream(size_t record) const { return text(stream, record); }
  void setStream(std::string_view value) { write(stream, value); }
  void setStream(std::string_view value, size_t record) { write(stream, value, record); }
  std::string getConnector() const { return text(connector); }
  std::string getConnector(size_t record) const { return text(connector, record); }
  void setConnector(std::string_view value) { write(connector, value); }
  void setConnector(std::string_view value, size_t record) { write(connector, value, record); }

protected:
  void addFields() override;
  void nullFields() override;
  void fieldAccess() override;
  bool runsWithoutMaster() const override { return true; }

private:
  struct Column;
  static const Column kColumns[];

  static std::string hostOf(const char *bytes);
  void attachToSession(const std::string &id, Role newRole, bool reIssue);

  std::string sessionId, tkn;
  Util::FieldAccX now, time, lastSecond, down, up, host, stream, connector, packets, packetsLost, packetsResent;
};

/// One connection in the process-wide list of sessions.
class Sessions : public Connections {
public:
  void reload(bool asMaster = false, bool reIssue = false);
  /// Whether a record in use, of a thread that still runs, carries that id.
  bool sessIdExists(const std::string &id) const;

  std::string getSessId() const { return text(sessId); }
  std::string getSessId(size_t record) const { return text(sessId, record); }
  void setSessId(std::string_view value) { write(sessId, value); }
  void setSessId(std::string_view value, size_t record) { write(sessId, value, record); }
  std::string getTags() const { return text(tags); }
  std::string getTags(size_t record) const { return text(tags, record); }
  void setTags(std::string_view value) { write(tags, value); }
  void setTags(std::string_view value, size_t record) { write(tags, value, record); }

protected:
  void addFields() override;
  void nullFields() override;
  void fieldAccess() override;
  bool runsWithoutMaster() const override { return false; }

private:
  Util::FieldAccX sessId, tags;
};

} // namespace Comms
