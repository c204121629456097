// A stream's metadata: a few stream-wide values, and its tracks with their properties and timelines.
//
// It lives in pages. The stream's input holds the writing object; every reading thread attaches one of its own and
// calls `reloadReplacedPagesIfNeeded` before use. With an empty stream name the tables are private to the object.
// An index that names no track reads as 0 or empty, and writes to it are ignored. Times are in ms.
#pragma once

#include "base/json.h"
#include "stream/kxsc_packet.h"
#include "stream/kxsc_track.h"
#include "stream/kxsc_views.h"

#include <atomic>
#include <functional>
#include <map>
#include <set>

namespace KXSC {

/// The version of the header files written here.
inline constexpr uint8_t kHeaderVersion = 4;

/// The bits of a track's valid byte of which readers need one.
extern std::atomic<uint8_t> trackValidMask;
/// The valid byte of a track that is added as valid.
extern std::atomic<uint8_t> trackValidDefault;

/// Describes a track to add or to resume.
struct TrackMetadata {
  std::string type, codec, lang, init;
  uint64_t id = 0; ///< 0 leaves the track's id alone.
  uint64_t rate = 0, size = 0;
  uint8_t channels = 0;
  uint64_t width = 0, height = 0, fpks = 0;
};

class Meta {
public:
  using TrackSet = std::set<size_t>;

  // Attaching and letting go: kxsc_meta.cpp

  /// A writer (`master`) creates the stream; a reader with `autoBackOff` waits about 10 s for it to appear.
  explicit Meta(const std::string &stream = "", bool master = true, bool autoBackOff = true);
  Meta(const std::string &stream, const Scan &header) { reInit(stream, header); }
  Meta(const std::string &stream, const std::string &fileName) { reInit(stream, fileName); }
  Meta(const std::string &stream, const char *fileName) { reInit(stream, fileName); }
  Meta(const Meta &) = delete;
  Meta &operator=(const Meta &) = delete;
  ~Meta() { clear(); }

  void reInit(const std::string &stream = "", bool master = true, bool autoBackOff = true);
  /// Lets go of everything. A writer first takes its stream down, with every track and loaded data page.
  void clear();
  void setMaster(bool master) { master_ = master; }
  bool getMaster() const { return master_; }
  /// Attached to a stream's pages, and that stream is not shutting down.
  explicit operator bool() const { return !inMemory_ && !stream_.isExit(); }
  /// Called with a track's index just before this object drops or replaces its views of that track.
  void setTrackInvalidateCallback(std::function<void(size_t)> callback) { onTrackInvalidated_ = std::move(callback); }

  /// Attaches the valid tracks that are new to this object.
  void refresh();
  /// Follows the writer to new or grown pages; true when anything changed. Once the writer has gone this waits about
  /// 10 s for the next one, so test `operator bool` first where that is not wanted.
  bool reloadReplacedPagesIfNeeded();
  /// Moves the stream to a meta page with room for that many tracks.
  bool resizeTrackList(size_t capacity);

  // The header file: kxsc_header_reader.cpp, kxsc_header_writer.cpp

  /// Becomes the writer of the stream that a header describes; readers can attach once it is whole. A cut-off or
  /// corrupt header gives false, a log line and a cleared object. Any version is read: compare `version`.
  bool reInit(const std::string &stream, const Scan &header);
  /// The same from a file; one that cannot be opened gives no log line.
  bool reInit(const std::string &stream, const std::string &fileName);
  bool reInit(const std::string &stream, const char *fileName) { return reInit(stream, std::string(fileName)); }
  /// Adds the track that a member of a header's "tracks" describes; `kNoTrack` on failure.
  size_t addTrackFrom(const Scan &track);

  /// `skipDynamic` leaves out the timelines; `indexIds` numbers the tracks by index and names their sources.
  void send(Socket::Connection &connection, bool skipDynamic, const TrackSet &tracks, bool indexIds = false) const;
  /// The bytes that `send` writes, not counting `inputLocalVars`.
  uint64_t getSendLen(bool skipDynamic, const TrackSet &tracks, bool indexIds = false) const;
  /// Writes the header of all valid tracks, unless it would be larger than `largest`. A local name is taken literally,
  /// and the file is replaced in one step; a name that leads to `getSource()` is refused.
  bool toFile(const std::string &fileName, uint64_t largest = UINT64_MAX) const;

  // Copies: kxsc_meta_copy.cpp

  /// Becomes a private copy of another object.
  void minimalFrom(const Meta &other);
  /// Becomes the writer of fresh pages with the same contents, under `stream` or else the current name.
  void remap(const std::string &stream = "");
  /// Adds the other's tracks whose ids the calling thread does not hold here.
  void merge(const Meta &other, bool deleteMissing = true, bool copyData = true);
  /// Adds a copy of a track's page; the caller sets the copy's id, type and codec.
  size_t addCopy(size_t source);

  // Tracks and who owns them: kxsc_meta_tracks.cpp, kxsc_meta_resume.cpp

  /// The new track's index, or `kNoTrack`. Rings that are large enough from the start never have to move.
  size_t addTrack(size_t fragments = kDefaultCapacity.fragments, size_t keys = kDefaultCapacity.keys,
                  size_t parts = kDefaultCapacity.parts, size_t pages = kDefaultCapacity.pages, bool makeValid = true,
                  size_t frameSize = 0);
  /// Hidden until `validateTrack`.
  size_t addDelayedTrack(size_t fragments = kDefaultCapacity.fragments, size_t keys = kDefaultCapacity.keys,
                         size_t parts = kDefaultCapacity.parts, size_t pages = kDefaultCapacity.pages) {
    return addTrack(fragments, keys, parts, pages, false);
  }
  /// Claims an abandoned track that matches the description, or else adds one.
  size_t addOrResumeTrack(const TrackMetadata &description);
  size_t addOrResumeDelayedTrack(const TrackMetadata &description);
  void validateTrack(size_t idx, uint8_t valid = trackValidDefault);
  /// Moves a track to a page with other rings, none smaller than its contents. On failure the track stays as it was.
  bool resizeTrack(size_t idx, size_t fragments, size_t keys, size_t parts, size_t pages, const char *reason = "",
                   size_t frameSize = 0);
  /// Grows the rings that are smaller than asked, in one move: `reserveTrack(idx, {.pages = 300})`.
  bool reserveTrack(size_t idx, const TrackCapacity &least, const char *reason = "reserving");
  /// Releases a valid track with its loaded data pages. Its index is never reused.
  void removeTrack(size_t idx);
  void removeEmptyTracks();

  bool claimTrack(size_t idx);
  void abandonTrack(size_t idx);
  void breakClaim(size_t idx) { setEntry(idx, EntryField::Pid, 0); }
  bool isClaimed(size_t idx) const { return isClaimedBy(idx) != 0; }
  /// The owner's virtual pid.
  uint64_t isClaimedBy(size_t idx) const { return entry(idx, EntryField::Pid); }
  void markUpdated(size_t idx);

  /// The tracks that this thread may use.
  TrackSet getValidTracks(bool skipEmpty = false) const { return usableTracks(trackValidMask, skipEmpty); }
  TrackSet getMySourceTracks(uint64_t pid) const;
  /// Leaves that owner's tracks out of `getValidTracks`; 0 for none.
  void ignorePid(uint64_t pid) { ignoredPid_ = pid; }
  /// Counts removed and hidden tracks too.
  size_t trackCount() const { return list_.getPresent(); }
  uint8_t trackValid(size_t idx) const { return entry(idx, EntryField::Valid); }
  bool trackLoaded(size_t idx) const;
  /// The first track with that id, valid or not, and with that owner unless `pid` is 0.
  size_t trackIDToIndex(size_t id, size_t pid = 0) const;
  /// The first video track, else the first audio track, else the first track, else `kNoTrack`.
  size_t mainTrack() const;

  // Stream-wide values

  bool getVod() const { return limiter_ || stream_.get(StreamField::Vod); }
  bool getLive() const { return (!limiter_ || limiter_->end == UINT64_MAX) && stream_.get(StreamField::Live); }
  std::string getSource() const { return stream_.getText(StreamField::Source); }
  uint64_t getMaxKeepAway() const { return stream_.get(StreamField::MaxKeepAway); }
  uint64_t getBufferWindow() const { return stream_.get(StreamField::BufferWindow); }
  /// From media time to the boot clock.
  int64_t getBootMsOffset() const { return stream_.get(StreamField::BootMsOffset); }
  /// From media time to Unix time; 0 for none.
  int64_t getUTCOffset() const { return stream_.get(StreamField::UtcOffset); }
  uint8_t getUTCSource() const { return stream_.get(StreamField::UtcSource); }
  uint64_t getMinimumFragmentDuration() const;
  void setVod(bool vod) { stream_.set(StreamField::Vod, vod); }
  void setLive(bool live) { stream_.set(StreamField::Live, live); }
  void setSource(std::string_view source) { stream_.setText(StreamField::Source, source); }
  void setMaxKeepAway(uint64_t ms) { stream_.set(StreamField::MaxKeepAway, ms); }
  void setBufferWindow(uint64_t ms) { stream_.set(StreamField::BufferWindow, ms); }
  void setBootMsOffset(int64_t ms);
  void setUTCOffset(int64_t ms, uint8_t source = 0);
  void setMinimumFragmentDuration(uint64_t ms) { stream_.set(StreamField::MinFragDuration, ms); }

  // Track properties: kxsc_meta_properties.cpp

  size_t getID(size_t idx) const { return entry(idx, EntryField::Id); }
  std::string getType(size_t idx) const { return entryText(idx, EntryField::Type); }
  std::string getCodec(size_t idx) const { return entryText(idx, EntryField::Codec); }
  std::string getLang(size_t idx) const { return track(idx).table.getText(TrackField::Lang); }
  /// The language is neither empty nor "und".
  bool hasLanguage(size_t idx) const;
  std::string getInit(size_t idx) const { return track(idx).getInit(); }
  /// These three keep inside the limiter's window.
  uint64_t getFirstms(size_t idx) const;
  uint64_t getLastms(size_t idx) const;
  uint64_t getDuration(size_t idx) const;
  /// The live edge.
  uint64_t getNowms(size_t idx) const { return property(idx, TrackField::Nowms); }
  /// Bytes per second.
  uint64_t getBps(size_t idx) const { return property(idx, TrackField::Bps); }
  uint64_t getMaxBps(size_t idx) const { return property(idx, TrackField::MaxBps); }
  /// Frames per 1000 s, nominal and measured.
  uint64_t getFpks(size_t idx) const { return property(idx, TrackField::Fpks); }
  uint64_t getEfpks(size_t idx) const { return property(idx, TrackField::Efpks); }
  uint32_t getWidth(size_t idx) const { return property(idx, TrackField::Width); }
  uint32_t getHeight(size_t idx) const { return property(idx, TrackField::Height); }
  uint32_t getRate(size_t idx) const { return property(idx, TrackField::Rate); }
  /// Bits in an audio sample.
  uint16_t getSize(size_t idx) const { return property(idx, TrackField::Size); }
  uint16_t getChannels(size_t idx) const { return property(idx, TrackField::Channels); }
  uint32_t getMissedFragments(size_t idx) const { return property(idx, TrackField::MissedFrags); }
  /// Where the frames begin that the input added for the track to last until the stream's pictures end, which a
  /// stream of the track without those pictures leaves out; 0 for a track without them.
  uint64_t getFillms(size_t idx) const { return property(idx, TrackField::Fillms); }
  /// How far an output should stay behind the live edge.
  uint64_t getMinKeepAway(size_t idx) const { return entry(idx, EntryField::MinKeepAway); }
  /// The track that this one was made from, or `kNoTrack`.
  size_t getSourceTrack(size_t idx) const { return idx < trackCount() ? entry(idx, EntryField::SourceTid) : kNoTrack; }
  std::string getEncryption(size_t idx) const { return entryText(idx, EntryField::Encryption); }
  std::string getPlayReady(size_t idx) const { return entryText(idx, EntryField::PlayReady); }
  std::string getWidevine(size_t idx) const { return entryText(idx, EntryField::Widevine); }
  uint64_t getIvec(size_t idx) const { return entry(idx, EntryField::Ivec); }
  /// Seconds since boot; without an index, the latest of all valid tracks.
  uint64_t getLastUpdated(size_t idx) const { return entry(idx, EntryField::LastUpdate); }
  uint64_t getLastUpdated() const;

  void setID(size_t idx, size_t id);
  void setType(size_t idx, std::string_view type);
  void setCodec(size_t idx, std::string_view codec);
  void setLang(size_t idx, std::string_view lang) { track(idx).table.setText(TrackField::Lang, lang); }
  /// Also derives the picture or sound properties that the init data of the track's codec gives.
  void setInit(size_t idx, std::string_view init);
  void setInit(size_t idx, const char *init, size_t length) { setInit(idx, {init, length}); }
  void setFirstms(size_t idx, uint64_t ms) { setProperty(idx, TrackField::Firstms, ms); }
  /// Takes the live edge along.
  void setLastms(size_t idx, uint64_t ms);
  void setNowms(size_t idx, uint64_t ms) { setProperty(idx, TrackField::Nowms, ms); }
  /// Only ever raises the live edge.
  void upNowms(size_t idx, uint64_t ms);
  void setBps(size_t idx, uint64_t bps) { setProperty(idx, TrackField::Bps, bps); }
  void setMaxBps(size_t idx, uint64_t bps) { setProperty(idx, TrackField::MaxBps, bps); }
  void setFpks(size_t idx, uint64_t fpks) { setProperty(idx, TrackField::Fpks, fpks); }
  void setEfpks(size_t idx, uint64_t fpks) { setProperty(idx, TrackField::Efpks, fpks); }
  void setWidth(size_t idx, uint32_t pixels) { setProperty(idx, TrackField::Width, pixels); }
  void setHeight(size_t idx, uint32_t pixels) { setProperty(idx, TrackField::Height, pixels); }
  void setRate(size_t idx, uint32_t hertz) { setProperty(idx, TrackField::Rate, hertz); }
  void setSize(size_t idx, uint16_t bits) { setProperty(idx, TrackField::Size, bits); }
  void setChannels(size_t idx, uint16_t count) { setProperty(idx, TrackField::Channels, count); }
  void setMissedFragments(size_t idx, uint32_t count) { setProperty(idx, TrackField::MissedFrags, count); }
  void setFillms(size_t idx, uint64_t ms) { setProperty(idx, TrackField::Fillms, ms); }
  void setMinKeepAway(size_t idx, uint64_t ms) { setEntry(idx, EntryField::MinKeepAway, ms); }
  void setSourceTrack(size_t idx, size_t source) { setEntry(idx, EntryField::SourceTid, source); }
  void setEncryption(size_t idx, std::string_view text) { setEntryText(idx, EntryField::Encryption, text); }
  void setPlayReady(size_t idx, std::string_view text) { setEntryText(idx, EntryField::PlayReady, text); }
  void setWidevine(size_t idx, std::string_view text) { setEntryText(idx, EntryField::Widevine, text); }
  void setIvec(size_t idx, uint64_t vector) { setEntry(idx, EntryField::Ivec, vector); }

  // Growing and trimming a timeline: kxsc_meta_update.cpp

  /// Enters one packet; one that is older than the track's last is dropped. A `packetSize` of 0 is worked out.
  void update(uint64_t time, int64_t offset, uint32_t idx, uint64_t dataSize, uint64_t bpos, bool keyframe,
              uint64_t packetSize = 0);
  void update(const Packet &packet) { updatePosOverride(packet, packet.getInt("bpos")); }
  void updatePosOverride(const Packet &packet, uint64_t bpos);
  /// Enters one raw picture into a track with embedded frames.
  void storeFrame(size_t idx, uint64_t time, const char *bytes, size_t length);
  /// Drops the oldest key with its parts, fragment and data page. False when there is none, or when pages had to be
  /// reloaded first and the caller should try again.
  bool removeFirstKey(size_t idx);

  // Timelines and lookups: kxsc_meta_lookup.cpp

  KeyTable &keys(size_t idx) { return track(idx).keys; }
  const KeyTable &keys(size_t idx) const { return track(idx).keys; }
  const PartTable &parts(size_t idx) const { return track(idx).parts; }
  const FragmentTable &fragments(size_t idx) const { return track(idx).fragments; }
  PageTable &pages(size_t idx) { return track(idx).pages; }
  const PageTable &pages(size_t idx) const { return track(idx).pages; }
  Keys getKeys(size_t idx, bool applyLimiter = true) const;

  /// Makes this object, and no other, see only that window. An end of all ones means none.
  void applyLimiter(uint64_t start, uint64_t end);
  void removeLimiter() { limiter_.reset(); }

  bool hasEmbeddedFrames(size_t idx) const { return track(idx).frames.isReady(); }
  /// `SIZE_MAX` names the newest frame. The oldest quarter of the ring is refused, being about to be overwritten.
  bool getEmbeddedData(size_t idx, size_t frame, const char *&data, size_t &length) const;
  bool getEmbeddedTime(size_t idx, size_t frame, uint64_t &time) const;

  uint64_t getTimeForKeyIndex(uint32_t idx, uint32_t key) const { return getKeys(idx).getTime(key); }
  /// The key whose span holds the time; one past the last for a time at or past its end.
  uint32_t getKeyIndexForTime(uint32_t idx, uint64_t time) const { return getKeys(idx).findKey(time); }
  uint64_t getTimeForFragmentIndex(uint32_t idx, uint32_t fragment) const;
  /// One past the last fragment for a time at or past the last packet.
  uint32_t getFragmentIndexForTime(uint32_t idx, uint64_t time) const;
  /// The first part that starts at or after the time; the end of the parts for a time at or past the keys' end.
  uint32_t getPartIndex(uint64_t time, size_t idx) const;
  /// 0 when no key holds that part.
  uint64_t getPartTime(uint32_t part, size_t idx) const;
  /// The key to start playing from, whatever the limiter: a time inside the last part before a key counts as that key.
  /// `kNoTrack` for a track that never had one.
  size_t getKeyNumForTime(uint32_t idx, uint64_t time) const;
  /// The longest fragment's duration; `kNoTrack` stands for the main track.
  uint32_t biggestFragment(uint32_t idx = kNoTrack) const;

  /// Data pages are numbered by their first key. This is the last loaded page that starts at or before the key, or
  /// else the first page, loaded or not.
  size_t getPageNumberForKey(uint32_t idx, uint64_t key) const;
  /// The same by time; `next` is set only when a later page is loaded.
  void getPageNumbersForTime(uint32_t idx, uint64_t time, size_t &current, size_t &next) const;
  bool nextPageAvailable(uint32_t idx, size_t page) const;

  /// Whether two tracks' fragments, or keys, start at the same times where the tracks overlap.
  bool tracksAlign(size_t a, size_t b) const;
  bool keyTimingsMatch(size_t a, size_t b) const;

  /// Both give 0 for a stream without a wall-clock reference. A `systemBoot` of 0 is looked up.
  uint64_t packetTimeToUnixMs(uint64_t time, uint64_t systemBoot = 0) const;
  uint64_t unixMsToPacketTime(uint64_t unixMs, uint64_t systemBoot = 0) const;

  // Descriptions: kxsc_meta_summary.cpp, kxsc_meta_json.cpp

  /// A label such as "audio_AAC_2ch_48000hz"; `unique` appends the index.
  std::string getTrackIdentifier(size_t idx, bool unique = false) const;
  /// Judged by a video track's first 100 parts; `kNoTrack` asks about every valid track.
  bool hasBFrames(size_t idx = kNoTrack) const;
  /// A figure by which to order tracks of one type; higher is richer.
  uint64_t getQuality(size_t idx) const;
  /// For people and players. `allTracks` disregards `trackValidMask` and adds diagnostics.
  void toJSON(JSON::Value &out, bool skipDynamic = true, bool tracksOnly = false, bool allTracks = false) const;
  void getHealthJSON(JSON::Value &out) const;
  std::string toPrettyString() const;

  /// Free values that an input keeps in the header file.
  JSON::Value inputLocalVars;
  /// The version of the header that was read.
  uint8_t version = kHeaderVersion;

private:
  static constexpr size_t kInitialTrackCapacity = 4;

  struct Window {
    uint64_t start, end;
  };

  const Track &track(size_t idx) const {
    const auto found = tracks_.find(idx);
    return found == tracks_.end() ? absentTrack_ : found->second;
  }
  Track &track(size_t idx) { return const_cast<Track &>(std::as_const(*this).track(idx)); }
  uint64_t property(size_t idx, TrackField name) const { return track(idx).table.get(name); }
  void setProperty(size_t idx, TrackField name, uint64_t value) { track(idx).table.set(name, value); }
  uint64_t entry(size_t idx, EntryField name) const { return idx < trackCount() ? list_.get(name, idx) : 0; }
  void setEntry(size_t idx, EntryField name, uint64_t value) {
    if (idx < trackCount()) list_.set(name, value, idx);
  }
  std::string entryText(size_t idx, EntryField name) const;
  void setEntryText(size_t idx, EntryField name, std::string_view text);
  bool isVideo(size_t idx) const;
  bool reordersFrames(size_t idx) const;

  /// Starts a stream with room for that many tracks, which no reader can find before `publishStream`.
  bool createStream(const std::string &stream, size_t capacity);
  /// Moves to a fresh, unpublished meta page with the contents of the given tables.
  bool streamInit(size_t capacity, const Table<StreamField> &stream = {}, const Table<EntryField> &list = {});
  void publishStream();
  bool attachStream(bool autoBackOff);
  void detachStream();
  bool hasTrackList() const;
  bool attachTrack(size_t idx);
  void invalidate(size_t idx) const;
  void dropTracks();
  void takeStreamDown();
  void copyStreamFrom(const Meta &other, const std::string &stream);
  void copyProperties(size_t idx, const Meta &other, size_t source);

  bool lockTracks(IPC::semaphore &lock, const char *verb, const char *refusal);
  size_t createTrack(const TrackCapacity &capacity, size_t source = kNoTrack);
  std::string newTrackPageName(size_t idx) const;
  void releaseDataPage(size_t idx, uint64_t record);
  /// Gives a track a page of that name, filled from `source` if any, and only then lets readers find it.
  bool buildTrack(size_t idx, const std::string &pageName, const TrackCapacity &capacity, const Track *source);
  void releaseTrack(size_t idx);
  TrackSet usableTracks(uint8_t mask, bool skipEmpty) const;
  size_t resumeTrack(const TrackMetadata &description, uint8_t mask, bool verbose);
  void describeTrack(size_t idx, const TrackMetadata &description);

  std::string packHeader(bool skipDynamic, const TrackSet &tracks, bool indexIds, bool withVars) const;
  void writeTrack(std::string &out, size_t idx, bool skipDynamic, bool indexIds) const;

  void measureJitter(size_t idx, uint64_t time);
  /// Doubles a ring that is full.
  template <typename Name>
  bool makeRoom(size_t idx, const Table<Name> &ring, size_t TrackCapacity::*slots, const char *reason);
  bool openKey(size_t idx, Track &track, uint64_t time, uint64_t bpos);
  /// `markUpdated` for every packet, storing only when the second has changed.
  void markUpdatedOften(size_t idx);
  void trimOldestPage(size_t idx, uint64_t removedKey, uint64_t removedParts);

  std::string streamName_;
  bool master_ = true;
  bool inMemory_ = false;
  IPC::sharedPage page_;
  Table<StreamField> stream_;
  Table<EntryField> list_;
  std::map<size_t, Track> tracks_;
  Track absentTrack_;
  std::function<void(size_t)> onTrackInvalidated_;
  uint64_t ignoredPid_ = 0;
  std::optional<Window> limiter_;
  std::map<size_t, jitterTimer> jitterTimers_;
};

} // namespace KXSC
