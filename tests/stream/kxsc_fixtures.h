// Small streams for the metadata tests.
#pragma once

#include "ipc/page_names.h"
#include "stream/kxsc_meta.h"
#include "support/log.h"

#include <gmock/gmock.h>

namespace Testing {

inline size_t addTypedTrack(KXSC::Meta &meta, std::string_view type, std::string_view codec) {
  const size_t idx = meta.addTrack();
  meta.setType(idx, type);
  meta.setCodec(idx, codec);
  meta.setID(idx, idx + 1);
  return idx;
}

/// Frames of 100 bytes every 40 ms in [from, to), with a key frame at every multiple of `keyMs`.
inline void feedFrames(KXSC::Meta &meta, size_t idx, uint64_t from, uint64_t to, uint64_t keyMs = 2000) {
  for (uint64_t time = from; time < to; time += 40) meta.update(time, 0, idx, 100, 0, time % keyMs == 0);
}

/// A video track whose last frame is at `lastMs`.
inline size_t addVideo(KXSC::Meta &meta, uint64_t lastMs, uint64_t keyMs = 2000) {
  const size_t idx = addTypedTrack(meta, "video", "H264");
  feedFrames(meta, idx, 0, lastMs + 1, keyMs);
  return idx;
}

/// Enters a data page of 50 parts a key and 2 s a key, and creates it when it is `loaded`.
inline void addDataPage(KXSC::Meta &meta, const std::string &stream, size_t idx, uint32_t firstKey, uint32_t keys,
                        bool loaded) {
  using KXSC::PageField;
  KXSC::PageTable &pages = meta.pages(idx);
  const uint64_t record = pages.getEndPos();
  pages.set(PageField::FirstKey, firstKey, record);
  pages.set(PageField::KeyCount, keys, record);
  pages.set(PageField::Parts, keys * 50, record);
  pages.set(PageField::FirstTime, firstKey * 2000, record);
  pages.set(PageField::Avail, loaded, record);
  pages.addRecords(1);
  if (!loaded) return;
  IPC::sharedPage page(IPC::PageName::data(stream, idx, firstKey), 16, true);
  page.master = false;
}

/// 0 when no page has that name.
inline uint64_t pageSize(const std::string &name) { return IPC::sharedPage(name, 0, false, false).len; }

} // namespace Testing
