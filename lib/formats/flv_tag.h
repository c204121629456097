// One tag of an FLV file or RTMP stream: an 11-byte header, the payload, and a trailer that repeats the size.
// Audio and video payloads come in the legacy form and in that of Enhanced RTMP.
#pragma once

#include "base/byte_fields.h"
#include "base/resizeable_pointer.h"

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace AMF {
class Object;
}
namespace KXSC {
class Meta;
class Packet;
} // namespace KXSC
namespace RTMPStream {
class Chunk;
}

namespace FLV {

enum TagType : uint8_t { AudioTag = 8, VideoTag = 9, ScriptTag = 18 };

inline constexpr size_t kFileHeaderSize = 13;
inline constexpr size_t kTagHeaderSize = 11;
inline constexpr size_t kTrailerSize = 4;
inline constexpr size_t kLargestPayload = 0xFFFFFF;

/// Process-wide and unguarded: the last valid file header that a loader read, and the loaders' last error, which only
/// the caller clears.
extern char Header[kFileHeaderSize];
extern bool Parse_Error;
extern std::string Error_Str;

/// Whether the three bytes are "FLV".
bool is_header(const char *data);
/// Whether the 13 bytes are a file header, of any version.
bool check_header(const char *data);
/// From the start of a tag, moves to the start of the first tag of that type.
bool seekToTagType(FILE *file, uint8_t type);

/// Bytes that a tag is too short to hold read as 0. Its buffer only grows, so one object serves a whole stream.
class Tag {
public:
  Tag() = default;
  /// A copy starts out awaiting a header.
  Tag(const Tag &other) { *this = other; }
  Tag &operator=(const Tag &other);
  explicit Tag(const RTMPStream::Chunk &message) { ChunkLoader(message); }

  /// Makes room for `tagLength` bytes, without filling it; when it cannot, `tagLength` becomes the capacity.
  bool checkBufferSize();
  /// Writes the trailer.
  void setLen();

  std::string_view view() const;
  uint8_t type() const { return at(0); }
  /// Everything between header and trailer.
  std::string_view payload() const;
  /// In ms, of which 32 bits are kept.
  uint64_t tagTime() const;
  void tagTime(uint64_t ms);
  /// The composition offset of a video tag, in ms. It is always written at the place of legacy H.264.
  int32_t offset() const;
  void offset(int64_t ms);
  void calcKeyframe();

  /// The media data behind the audio or video header. Of a packet with many tracks, that of the first.
  uint32_t getDataOffset() const;
  char *getData() const { return tagBytes + std::min<size_t>(getDataOffset(), view().size()); }
  uint32_t getDataLen() const;
  /// 1 video, 2 audio, 3 script data; 100 and 400 plus the number of a multitrack audio or video packet, 0 when that
  /// mixes codecs; all ones for any other tag.
  uint32_t getTrackID() const;
  /// From an enhanced header byte, the position of the first packet type that is no ModEx prefix.
  size_t skipModEx(size_t pos) const;
  /// The codec names of the stream model.
  const char *getVideoCodec() const;
  const char *getAudioCodec() const;
  bool needsInitData() const;
  bool isInitData() const;
  /// A description for people.
  std::string tagType() const;

  // Building: flv_build.cpp. The result is false for a codec without such a form, and for more than a tag can hold.

  /// A frame in the legacy form. After a failure the tag is empty.
  bool KXSCLoader(const KXSC::Packet &packet, const KXSC::Meta &meta, size_t track);
  /// Sequence headers: single-track for a negative `track`, otherwise multitrack with that number.
  bool KXSCVideoInit(const std::string &codec, const std::string &init, int track = -1);
  bool KXSCAudioInit(const std::string &codec, unsigned rate, unsigned size, unsigned channels, const std::string &init,
                     int track = -1);
  /// The "onMetaData" script tag for those tracks.
  bool KXSCMetaInit(const KXSC::Meta &meta, const std::set<size_t> &tracks);
  bool ChunkLoader(const RTMPStream::Chunk &message);

  // Reading: flv_load.cpp. A loader reads one header or body a call, and is true when that completed a tag. Call it
  // until the input runs out or `Parse_Error` is set; it resumes where it stopped.

  bool MemLoader(const char *source, unsigned size, unsigned &pos);
  /// For growing files and pipes: it never blocks on the descriptor, but sleeps 100 ms when bytes are missing.
  bool FileLoader(FILE *file);
  /// Fill `buffer` from `readSoFar` up to `count`; true once it is full.
  static bool MemReadUntil(char *buffer, unsigned count, unsigned &readSoFar, const char *source, unsigned size,
                           unsigned &pos);
  static bool FileReadUntil(char *buffer, unsigned count, unsigned &readSoFar, FILE *file);

  // Importing: flv_import.cpp

  /// Keeps the values of an "onMetaData" tag in `store`. While `track` is `KXSC::kNoTrack`, sets it to a track of
  /// `meta` described by this tag, the store, and the "lang" of `params`.
  void toMeta(KXSC::Meta &meta, AMF::Object &store, size_t &track,
              const std::map<std::string, std::string> &params) const;
  void toMeta(KXSC::Meta &meta, AMF::Object &store) const;

  /// Header and trailer included.
  int32_t tagLength = 0;
  bool keyframeFlag = false;
  /// Owned, and set by `checkBufferSize` alone.
  char *tagBytes = nullptr;
  int32_t tagCapacity = 0;
  /// The loaders' state.
  bool headerPending = true;
  unsigned readSoFar = 0;

private:
  Util::Bytes bytes() const { return Util::asBytes(view()); }
  uint8_t at(size_t pos) const { return Util::bigEndianAt(bytes(), pos, 1); }
  /// A big-endian field; left out when the tag has no room for it.
  void store(size_t pos, uint64_t value, size_t width);
  /// Becomes a tag whose payload is `head` and `data`.
  bool assemble(uint8_t type, uint64_t time, std::string_view head, std::string_view data);
  /// `fillTo` brings `readSoFar` up to its argument, if it can.
  bool load(const std::function<bool(unsigned)> &fillTo);

  Util::ResizeablePointer buffer_;
};

} // namespace FLV
