// What inputs and outputs have in common: a stream, and the agreement on how its media gets from one to the other.
//
// A track's media lies in data pages, each a run of whole keys; the track's page table says which. A viewer writes
// the key that it wants into its viewer record and raises the event of the viewers page. The input loads the page of
// that key and publishes it under `dataPageName`, complete and never to be changed. A page that could not be read is
// published too, with fewer packets than its table entry counts, so that nobody waits for it in vain.
#pragma once

#include "connector/comms.h"
#include "connector/config.h"
#include "stream/kxsc_meta.h"

namespace Vesk {

/// The key number in the record of a viewer who wants no media yet.
inline constexpr uint64_t kNoKey = UINT64_MAX;

/// `page` is a record number of the track's page table.
std::string dataPageName(const std::string &stream, const KXSC::Meta &meta, size_t track, size_t page);

/// The last page whose `field` is at most `value`, or else the first.
size_t findPage(const KXSC::PageTable &pages, KXSC::PageField field, uint64_t value);

class InOutBase {
public:
  InOutBase(Util::Config &config, JSON::Value &capa) : config(config), capa(capa) {}
  virtual ~InOutBase() = default;

protected:
  /// Also for the thread's log lines.
  void setStreamName(std::string name);

  void trackSelectionChanged() { mainSelectedTrack.reset(); }
  /// The first selected video track, else the last selected track, else `KXSC::kNoTrack`.
  size_t getMainSelectedTrack();
  std::set<size_t> selectedTrackSet() const;

  Util::Config &config;
  JSON::Value &capa;
  std::string streamName;
  KXSC::Meta meta{"", false, false};
  /// The viewer record of each selected track.
  std::map<size_t, Comms::Users> selectedTracks;

private:
  std::optional<size_t> mainSelectedTrack;
};

} // namespace Vesk
