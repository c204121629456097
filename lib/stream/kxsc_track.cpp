/*
 * Sizes, lays out, attaches and copies one track's page. A `TrackCapacity` decides the shape: with
 * a frame size the page nests a ring of raw pictures, otherwise the four timeline rings.
 * `trackPageSize` must accept the capacity before `initializeTrack` fills the page, and the track
 * table becomes ready last, after its rings. To move a track to a page of another capacity,
 * `copyFrom` carries over properties, init data and records.
 */
#include "stream/kxsc_track.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/log.h"
#include "base/util.h"

#include <cstring>

namespace KXSC {
namespace {

/// Room for the track table's header, its field list and every field that is not a nested table.
constexpr uint64_t kPropertiesSize = 1049293;
/// Room for the frames table's header and field list, however many bytes the frame size takes there.
constexpr uint64_t kFramesHeaderSize = 52;
constexpr uint64_t kFrameTimeSize = 8;
// The init field starts with the length of its data, as a big-endian 16-bit number.
constexpr size_t kInitLengthSize = 2;

template <typename Name>
uint64_t ringSize(uint64_t records) {
  return tableSize(layoutOf<Name>(), records);
}
// With a frame size of 1000 this is 90 * 1008 = 90720 bytes.
uint64_t frameSlotsSize(uint64_t frameSize) { return kEmbeddedFrames * (frameSize + kFrameTimeSize); }

// A ring may be set ready at once, since readers reach it through the track table, which is not
// ready yet.
template <typename Name>
Table<Name> layOutRing(char *area, size_t records, const Layout<Name> &layout = layoutOf<Name>()) {
  Table<Name> ring(layOutTable(area, layout, static_cast<uint32_t>(records)));
  ring.setReady();
  return ring;
}

SizedLayout<TrackField> trackLayout(const TrackCapacity &capacity) {
  SizedLayout<TrackField> layout;
  if (capacity.frameSize) {
    // One byte is less than the length prefix, so `initRoom` gives 0 and such a track stores no
    // init data. The space saved also covers the frames table's header, which `trackPageSize` does
    // not add separately.
    layout.sizeOf(TrackField::Init) = 1;
    layout.sizeOf(TrackField::Frames) = frameSlotsSize(capacity.frameSize) + kFramesHeaderSize;
  } else {
    layout.sizeOf(TrackField::Parts) = ringSize<PartField>(capacity.parts);
    layout.sizeOf(TrackField::Keys) = ringSize<KeyField>(capacity.keys);
    layout.sizeOf(TrackField::Fragments) = ringSize<FragmentField>(capacity.fragments);
    layout.sizeOf(TrackField::Pages) = ringSize<PageField>(capacity.pages);
  }
  return layout;
}

size_t initRoom(const Table<TrackField> &table) {
  const size_t width = table.field(TrackField::Init).size;
  // The 16-bit length caps the room: a field of 1048576 bytes still holds at most 65535 bytes of
  // data. A field too narrow for the prefix gives 0 instead of wrapping.
  return width > kInitLengthSize ? std::min<size_t>(width - kInitLengthSize, UINT16_MAX) : 0;
}

} // namespace

// The result equals this capacity exactly when the other one already fits in it.
TrackCapacity TrackCapacity::atLeast(const TrackCapacity &other) const {
  return {std::max(fragments, other.fragments), std::max(keys, other.keys), std::max(parts, other.parts),
          std::max(pages, other.pages), std::max(frameSize, other.frameSize)};
}

std::optional<uint64_t> trackPageSize(const TrackCapacity &capacity) {
  const auto &[fragments, keys, parts, pages, frameSize] = capacity;
  // Checked before any multiplication, so that the sums below cannot wrap and pass as small sizes.
  if (std::max({fragments, keys, parts, pages, frameSize}) > UINT32_MAX) return std::nullopt;
  // A frame size makes the four ring counts irrelevant, just as in `trackLayout`.
  const uint64_t size = kPropertiesSize + (frameSize ? frameSlotsSize(frameSize)
                                                     : ringSize<FragmentField>(fragments) + ringSize<KeyField>(keys) +
                                                           ringSize<PartField>(parts) + ringSize<PageField>(pages));
  return size <= UINT32_MAX ? std::optional(size) : std::nullopt;
}

size_t rawFrameSize(std::string_view codec, uint64_t width, uint64_t height) {
  // Beyond this a single row or column overflows a page already, and the product cannot wrap.
  constexpr uint64_t kLargestSide = 1 << 28;
  // A side of 2^28 pixels at one byte each, times 90 frames, is about 24 billion bytes, far over
  // the 32-bit limit. Two such sides multiply to 2^56, which leaves room for the bytes per pixel.
  return Util::pixfmtToSize(codec, std::min(width, kLargestSide), std::min(height, kLargestSide));
}

void Track::initializeTrack(char *area, const TrackCapacity &capacity) {
  table = Table<TrackField>(layOutTable(area, trackLayout(capacity), 1));
  // The nested rings live inside this one record, so it is added before their areas are used.
  table.addRecords(1);
  const auto areaOf = [this](TrackField name) { return table.getPointer(table.field(name)); };
  if (capacity.frameSize) {
    SizedLayout<FrameField> layout;
    layout.sizeOf(FrameField::Data) = static_cast<uint32_t>(capacity.frameSize);
    frames = layOutRing<FrameField>(areaOf(TrackField::Frames), kEmbeddedFrames, layout);
    return;
  }
  parts = layOutRing<PartField>(areaOf(TrackField::Parts), capacity.parts);
  keys = layOutRing<KeyField>(areaOf(TrackField::Keys), capacity.keys);
  fragments = layOutRing<FragmentField>(areaOf(TrackField::Fragments), capacity.fragments);
  pages = layOutRing<PageField>(areaOf(TrackField::Pages), capacity.pages);
}

void Track::attach(char *area) {
  table = Table<TrackField>(Util::RelAccX(area));
  // A table without this field uses the last timestamp in its place; both reads and writes of
  // `Nowms` then reach `Lastms`.
  if (!table.field(TrackField::Nowms)) table.alias(TrackField::Nowms, TrackField::Lastms);
  const auto nested = [this](TrackField name) { return Util::RelAccX(table.getPointer(table.field(name))); };
  parts = PartTable(nested(TrackField::Parts));
  keys = KeyTable(nested(TrackField::Keys));
  fragments = FragmentTable(nested(TrackField::Fragments));
  pages = PageTable(nested(TrackField::Pages));
  frames = Table<FrameField>(nested(TrackField::Frames));
}

void Track::copyFrom(const Track &source) {
  table.copyRecord(source.table, 0);
  storeInit(source.getInit());
  // Parts are settled apart from the newest one. The other rings can change in older records as
  // well, such as a key's size or a page's `Avail`, so they are copied field by field.
  parts.copyRing(source.parts, true);
  keys.copyRing(source.keys);
  fragments.copyRing(source.fragments);
  pages.copyRing(source.pages);
  frames.copyRing(source.frames);
  const auto &from = source.frames.field(FrameField::Data), &to = frames.field(FrameField::Data);
  // `copyRing` leaves out raw bytes, so the pictures follow here. It must run first, because this
  // loop takes its range from the positions it set.
  for (uint64_t frame = frames.getDeleted(); frame < frames.getEndPos(); ++frame) {
    // Frame sizes may differ between the two pages; the smaller one keeps the copy inside both
    // slots.
    std::memcpy(frames.getPointer(to, frame), source.frames.getPointer(from, frame), std::min(from.size, to.size));
  }
}

TrackCapacity Track::capacity() const {
  return {fragments.getRCount(), keys.getRCount(), parts.getRCount(), pages.getRCount(),
          frames.field(FrameField::Data).size};
}

// The frame size stays 0 here, even for a track of raw pictures.
TrackCapacity Track::occupancy() const {
  return {fragments.getPresent(), keys.getPresent(), parts.getPresent(), pages.getPresent()};
}

std::string Track::getInit() const {
  const size_t room = initRoom(table);
  if (!room) return {};
  const char *field = table.getPointer(table.field(TrackField::Init));
  const size_t length = Util::ByteReader(IPC::loadBytes(field, kInitLengthSize)).u16();
  // The stored length is limited to the room, so the read stays within the field whatever the
  // prefix says.
  return IPC::loadBytes(field + kInitLengthSize, std::min(length, room));
}

// Given 70000 bytes, a full-sized field keeps the first 65535 and logs the failure. A field
// without room logs any data that is not empty and stores nothing.
void Track::storeInit(std::string_view init) {
  const size_t room = initRoom(table);
  if (init.size() > room) {
    VESK_LOG(Fail, "Attempting to store %zu bytes of init data, but we only have room for %zu bytes!", init.size(),
             room);
    init = init.substr(0, room);
  }
  if (!room) return;
  char *field = table.getPointer(table.field(TrackField::Init));
  char length[kInitLengthSize];
  Util::storeBigEndian(length, init.size(), sizeof length);
  // The length goes last, so that a reader who finds the first one finds its bytes too.
  IPC::storeBytes(field + sizeof length, init);
  IPC::storeBytes(field, {length, sizeof length});
}

} // namespace KXSC
