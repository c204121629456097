// Walks the packets of one track through its data pages, asking the input for each page as it is needed.
#pragma once

#include "io.h"

namespace Vesk {

class TrackCursor {
public:
  /// How long a viewer waits for a page.
  static constexpr uint64_t kPageWaitMs = 15'000;

  /// Stands before the first packet at or after `time`. It tells the input what it wants, but does not wait.
  TrackCursor(std::string stream, const KXSC::Meta &meta, size_t track, Comms::Users &viewer, uint64_t time);

  bool atEnd() const { return page >= pages().getEndPos(); }
  /// No packet to come is earlier than this. It is exact once `peek` has succeeded.
  uint64_t earliestTime() const { return earliest; }

  /// The next packet, after waiting for its page if need be. Null at the end of the track, or when the input did not
  /// deliver. The packet's bytes stay valid until the next `peek`.
  const KXSC::MediaPacketView *peek();
  void advance();

private:
  const KXSC::PageTable &pages() const { return meta.pages(track); }
  void turnTo(size_t newPage);
  bool openPage();
  bool readPacket();

  std::string stream;
  const KXSC::Meta &meta;
  size_t track;
  Comms::Users &viewer;

  uint64_t earliest;
  size_t page = 0;
  bool pageOpen = false;
  IPC::sharedPage data;
  std::string_view unread;
  uint64_t packetsUnread = 0;
  std::optional<KXSC::MediaPacketView> next;
};

} // namespace Vesk
