/*
 * Walks a track page by page. turnTo picks a page and publishes its key through the viewer's
 * record, openPage waits until the page can be mapped, and readPacket cuts packets off the unread
 * bytes. peek drives these and skips whatever lies before `earliest`, a bound that never moves
 * back.
 */
#include "output/track_cursor.h"

namespace Vesk {

using KXSC::PageField;

TrackCursor::TrackCursor(std::string stream, const KXSC::Meta &meta, size_t track, Comms::Users &viewer, uint64_t time)
    : stream(std::move(stream)), meta(meta), track(track), viewer(viewer), earliest(time) {
  turnTo(time > meta.getNowms(track) ? pages().getEndPos() : findPage(pages(), PageField::FirstTime, time));
}

const KXSC::MediaPacketView *TrackCursor::peek() {
  while (!atEnd()) {
    if (!pageOpen && !openPage()) return nullptr;
    if (!next && !readPacket()) return nullptr;
    if (next->time >= earliest) {
      earliest = next->time;
      return &*next;
    }
    advance();
  }
  return nullptr;
}

void TrackCursor::advance() {
  next.reset();
  if (!packetsUnread)
    turnTo(page + 1);
  else if (readPacket())
    earliest = std::max(earliest, next->time);
}

void TrackCursor::turnTo(size_t newPage) {
  page = newPage;
  pageOpen = false;
  if (!atEnd()) earliest = std::max(earliest, pages().get(PageField::FirstTime, page));
  const uint64_t wish = atEnd() ? kNoKey : pages().get(PageField::FirstKey, page);
  // The input is notified only when the wanted key changes, so pages sharing a key cause one
  // notification.
  if (viewer.getKeyNum() == wish) return;
  viewer.setKeyNum(wish);
  viewer.notifyChange();
}

bool TrackCursor::openPage() {
  // In slices, so that an input that ends meanwhile is noticed.
  constexpr uint64_t kSliceMs = 250;
  const std::string name = dataPageName(stream, meta, track, page);
  // Time is added after the check, so a missing page is awaited 61 times: at 0, 250 and so on to
  // 15000 ms.
  for (uint64_t waitedMs = 0; !data.await(name, kSliceMs); waitedMs += kSliceMs)
    if (waitedMs >= kPageWaitMs || !meta || Util::stopRequested()) return false;
  unread = {data.mapped, data.len};
  packetsUnread = pages().get(PageField::Parts, page);
  // Once the input has ended, the name may lead to a page of its successor.
  return pageOpen = static_cast<bool>(meta);
}

bool TrackCursor::readPacket() {
  next = KXSC::readMediaPacket(unread);
  if (!next) return false;
  unread.remove_prefix(next->bytes.size());
  --packetsUnread;
  return true;
}

} // namespace Vesk
