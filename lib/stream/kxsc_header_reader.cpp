/*
 * Rebuilds a stream's metadata from a packed header, given as a Scan or as a file. The file's
 * packet is read whole and scanned; an unpublished stream is then created, one track is added for
 * each entry of the header, the stream-wide values are set, and the last step publishes it. A
 * failure on the way clears the object, so readers find a complete stream or none. The lengths of
 * a track's table strings decide its ring sizes, so they are counted before the track is created
 * and filled.
 */
#include "base/log.h"
#include "base/timing.h"
#include "base/unique_fd.h"
#include "stream/kxsc_header_format.h"
#include "stream/kxsc_meta.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace KXSC {
namespace {

using namespace HeaderFormat;

/// A few bytes of header make a track with a page of its own, so a hostile file could otherwise use up the memory.
constexpr size_t kMostTracks = 256;

template <typename Format>
size_t entryCount(const Scan &track, const Format &format) {
  return track.getMember(format.member).getString().size() / format.entrySize();
}

template <typename Format, typename Name>
void unpack(const Scan &track, const Format &format, Table<Name> &table) {
  Util::ByteReader in(track.getMember(format.member).getString());
  for (uint64_t record = 0, count = table.getRCount(); record < count; ++record) {
    for (const auto &column : format.columns) {
      // The writer adds the bias before storing, so it comes off here: with a bias of 1, a field
      // of 5 is stored as 6 and read back as 5.
      table.set(column.field, in.bigEndian(column.width).value_or(0) - column.bias, record);
    }
  }
}

/// Fills rings that were sized to hold exactly these tables.
void unpackTimeline(const Scan &source, Track &track) {
  unpack(source, kFragments, track.fragments);
  unpack(source, kKeys, track.keys);
  unpack(source, kKeySizes, track.keys);
  unpack(source, kParts, track.parts);
  // A key's first part is the sum of the part counts before it: keys with 3, 2 and 4 parts start
  // at 0, 3 and 5.
  for (uint64_t key = 0, part = 0; key < track.keys.getRCount(); part += track.keys.get(KeyField::Parts, key++)) {
    track.keys.set(KeyField::FirstPart, part, key);
  }
  track.parts.addRecords(track.parts.getRCount());
  track.keys.addRecords(track.keys.getRCount());
  track.fragments.addRecords(track.fragments.getRCount());
}

bool hasTables(const Scan &track) {
  return std::ranges::all_of(std::array{kFragments.member, kKeys.member, kKeySizes.member, kParts.member},
                             [&](std::string_view member) { return track.hasMember(member); });
}

/// As much of the file as the packet at its start claims; nothing when it cannot be opened.
std::optional<std::string> readPacketFile(const std::string &fileName) {
  const Util::UniqueFd file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status;
  if (!file || fstat(file.get(), &status) != 0) return std::nullopt;
  char framing[kFramingSize] = {};
  if (pread(file.get(), framing, sizeof framing, 0) != sizeof framing) return "";
  Util::ByteReader in(framing, sizeof framing);
  const bool isHeader = in.text(4) == Magic_Header;
  // The stored count leaves out the framing, so 100 means 108 bytes. The sum is made in 64 bits,
  // where a count near UINT32_MAX cannot wrap to a tiny size.
  const uint64_t size = uint64_t{in.u32()} + kFramingSize;
  if (!isHeader || size > std::min<uint64_t>(status.st_size, UINT32_MAX)) return "";

  std::string bytes(size, '\0');
  for (size_t filled = 0; filled < size;) {
    const ssize_t count = read(file.get(), &bytes[filled], size - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return "";
    filled += count;
  }
  return bytes;
}

} // namespace

size_t Meta::addTrackFrom(const Scan &source) {
  const auto number = [&](std::string_view name) -> uint64_t { return source.getMember(name).asInt(); };
  const auto text = [&](std::string_view name) { return source.getMember(name).asString(); };
  const std::string type = text("type"), codec = text("codec");
  const bool raw = isRawVideo(codec), tabled = !raw && hasTables(source);

  TrackCapacity capacity = kDefaultCapacity;
  if (raw) capacity = {.frameSize = rawFrameSize(codec, number("width"), number("height"))};
  if (tabled) {
    capacity = {entryCount(source, kFragments), entryCount(source, kKeys), entryCount(source, kParts), capacity.pages};
    // unpackTimeline sets a size for every key, so 10 keys with 9 sizes are refused, while surplus
    // sizes are ignored.
    if (entryCount(source, kKeySizes) < capacity.keys) {
      VESK_LOG(Fail, "A track in the header has fewer key sizes than keys");
      return kNoTrack;
    }
  }
  const size_t idx = createTrack(capacity);
  if (idx == kNoTrack) return idx;

  describeTrack(idx, {.type = type, .codec = codec, .lang = text("lang"), .id = number("trackid")});
  // Goes before the loop, so that the header's own values replace those derived from the init
  // data.
  setInit(idx, text("init"));
  for (const auto members : {std::span<const TrackField>(kTimingMembers), membersOfType(type)}) {
    for (const TrackField field : members) setProperty(idx, field, number(memberName(field)));
  }
  setNowms(idx, number(source.hasMember("nowms") ? "nowms" : "lastms"));
  setFillms(idx, number(memberName(TrackField::Fillms)));
  // Stored as index plus one: a 3 stands for track 2.
  if (source.hasMember("source")) setSourceTrack(idx, number("source") - 1);
  if (tabled && capacity.fragments && capacity.keys && capacity.parts) unpackTimeline(source, track(idx));
  validateTrack(idx);
  return idx;
}

bool Meta::reInit(const std::string &stream, const Scan &header) {
  const Scan tracks = header.getMember("tracks");
  // createStream stands last because it takes down an earlier writer's pages; a header that fails
  // the other checks does not get that far.
  bool sound = (header.isObject() || header.getType() == PackedAltObject) && header.isComplete() &&
               tracks.getSize() <= kMostTracks && createStream(stream, tracks.getSize());
  tracks.forEachMember([&](const Scan &track) { sound = sound && addTrackFrom(track) != kNoTrack; });
  if (!sound) {
    VESK_LOG(Warn, "Could not load the header of stream '%s': it is cut off or corrupt", stream.c_str());
    clear();
    return false;
  }
  setVod(header.getMember("vod").asInt());
  setLive(header.getMember("live").asInt());
  version = static_cast<uint8_t>(header.getMember("version").asInt());
  const Scan variables = header.getMember("inputLocalVars");
  inputLocalVars = variables ? JSON::fromString(variables.asString()) : JSON::Value();

  if (const Scan unixZero = header.getMember("unixzero")) {
    // With 5000 ms since boot, a Unix time of 1005000 and a unixzero of 1002000 the offset is
    // 2000: media time 0 lies 2000 ms after boot.
    setBootMsOffset(Util::bootMS() + unixZero.asInt() - Util::unixMS());
    setUTCOffset(unixZero.asInt());
  } else {
    VESK_LOG(Medium, "No member 'unixzero' found in KXSC::Scan. Calculating locally.");
    uint64_t newest = 0;
    for (size_t idx = 0; idx < trackCount(); ++idx) newest = std::max(newest, getNowms(idx));
    // Takes the newest live edge as now: at 90000 ms since boot with a newest of 60000 the offset
    // is 30000.
    setBootMsOffset(Util::bootMS() - newest);
  }
  publishStream();
  return true;
}

bool Meta::reInit(const std::string &stream, const std::string &fileName) {
  clear();
  const auto bytes = readPacketFile(fileName);
  if (!bytes) return false;
  return reInit(stream, bytes->empty() ? Scan() : Packet(bytes->data(), bytes->size(), true).getScan());
}

} // namespace KXSC
