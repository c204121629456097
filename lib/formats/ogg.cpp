/*
 * Parses Ogg pages from a string or a file, and inspects and checksums them. A page is kept in two
 * parts: the raw header with its lacing table, and the segments that the table describes. Reading
 * fills the header first, because its last byte gives the table's length and the table gives the
 * segment sizes. Changing `segmentData` does not update the table, so the two agree only after a
 * read or once the table has been written to match.
 */
#include "formats/ogg.h"

#include "base/log.h"
#include "base/util.h"

#include <numeric>
#include <sstream>

namespace OGG {
namespace {

constexpr std::string_view kCapturePattern = "OggS";

bool readExactly(FILE *file, char *into, size_t count) { return fread(into, 1, count, file) == count; }

} // namespace

std::deque<uint32_t> decodeXiphSize(const char *lacing, size_t count) {
  std::deque<uint32_t> sizes(1);
  for (const uint8_t value : Util::asBytes(lacing, count)) {
    sizes.back() += value;
    // A value below 255 ends a packet, so the next one starts at 0. The values 255, 10, 0, 255
    // give sizes 265, 0 and 255, the last being a packet that goes on.
    if (value != 0xFF) sizes.push_back(0);
  }
  // Drops the entry opened after the last finished packet. A real empty packet at the end
  // survives, since another 0 was opened behind it.
  if (sizes.back() == 0) sizes.pop_back();
  return sizes;
}

// The target keeps its own queue, codec kind and Vorbis modes, so set those before writing with a
// copy.
Page &Page::operator=(const Page &other) {
  headerBytes = other.headerBytes;
  segmentData = other.segmentData;
  pageCounter = other.pageCounter;
  vorbisSamples = other.vorbisSamples;
  samplesAtLastSend = other.samplesAtLastSend;
  samplesPerPage = other.samplesPerPage;
  return *this;
}

void Page::setMagicNumber() { std::ranges::copy(kCapturePattern, headerBytes.begin()); }

void Page::clear(uint8_t headerType, uint64_t granule, uint32_t serial, uint32_t sequence) {
  // Also zeroes the version, the checksum and the count of lacing values. Old values behind the
  // header stay, but with a count of 0 nothing reads them. The capture pattern must be set after
  // this.
  std::fill_n(headerBytes.begin(), kHeaderSize, 0);
  setMagicNumber();
  setHeaderType(headerType);
  setGranulePosition(granule);
  setBitstreamSerialNumber(serial);
  setPageSequenceNumber(sequence);
}

void Page::prepareNext(bool continued) {
  // The serial and sequence numbers are read as arguments, before `clear` wipes them.
  clear(continued ? Continued : 0, kNoGranule, getBitstreamSerialNumber(), getPageSequenceNumber() + 1);
}

// False means either that bytes are missing or that the pattern is wrong, and the buffer is
// unchanged in both cases. The header may by then hold values of the unfinished page, while the
// segments are empty.
bool Page::read(std::string &buffer) {
  segmentData.clear();
  Util::ByteReader reader(buffer);
  const auto header = reader.text(kHeaderSize);
  if (!header) return false;
  if (!header->starts_with(kCapturePattern)) {
    VESK_LOG(Fail, "Invalid Ogg page encountered (magic number wrong: %s) - cannot continue", buffer.c_str());
    return false;
  }
  std::ranges::copy(*header, headerBytes.begin());
  const auto lacing = reader.text(getPageSegments());
  if (!lacing) return false;
  std::ranges::copy(*lacing, &headerBytes[kHeaderSize]);
  const std::deque<uint32_t> sizes = segmentSizes();
  // With this check passed, each `text` call below has its bytes and can be dereferenced.
  if (std::accumulate(sizes.begin(), sizes.end(), size_t{0}) > reader.remaining()) return false;
  for (const uint32_t size : sizes) segmentData.emplace_back(*reader.text(size));
  // Erased last, once the page holds copies of everything. Lacing values 255 and 10 take 27 + 2 +
  // 265 = 294 bytes.
  buffer.erase(0, reader.position());
  VESK_LOG(Info, "Erased %zu bytes from the input", reader.position());
  return true;
}

// Expects the 27 fixed bytes in `headerBytes` and the file just behind them. On failure some
// segments may remain, which the caller clears.
bool Page::readSegments(FILE *file, int64_t start) {
  if (!readExactly(file, &headerBytes[kHeaderSize], getPageSegments())) {
    VESK_LOG(Fail, "failed to fread(data + 27, getPageSegments() %d, 1, inFile) @ pos %" PRId64, getPageSegments(),
             start);
    return false;
  }
  try {
    for (const uint32_t size : segmentSizes()) {
      if (readExactly(file, segmentData.emplace_back(size, '\0').data(), size)) continue;
      VESK_LOG(Warn, "Unable to read a segment @ pos %" PRId64 " segment size: %d getPageSegments: %d", start, size,
               getPageSegments());
      return false;
    }
  } catch (const std::bad_alloc &) {
    VESK_LOG(Warn, "malloc failed");
    return false;
  }
  return true;
}

bool Page::read(FILE *file) {
  segmentData.clear();
  const int64_t start = Util::ftell(file);
  if (!readExactly(file, headerBytes.data(), kHeaderSize)) {
    VESK_LOG(Fail, "failed to fread(data, 27, 1, inFile) @ pos %" PRId64, start);
  } else if (!std::string_view(headerBytes.data(), kHeaderSize).starts_with(kCapturePattern)) {
    VESK_LOG(Fail, "Invalid Ogg page encountered (magic number wrong: %.27s) - cannot continue bytePos %" PRId64,
             headerBytes.data(), start);
    // Returns without rewinding, so the position stays behind the 27 bytes read. Only a short read
    // or a failure in `readSegments` reaches the seek below.
    return false;
  } else if (readSegments(file, start)) {
    return true;
  }
  segmentData.clear();
  Util::fseek(file, start, SEEK_SET);
  return false;
}

// The result tells a missing segment from an empty one, as `out` is empty for both.
bool Page::getSegment(unsigned index, std::string &out) const {
  out = index < segmentData.size() ? segmentData[index] : "";
  return index < segmentData.size();
}

// The bytes may contain zeros, so take the length from `getSegmentLen`. The pointer lasts only
// until the segments change.
const char *Page::getSegment(unsigned index) const {
  return index < segmentData.size() ? segmentData[index].data() : nullptr;
}

size_t Page::getPayloadSize() const {
  size_t total = 0;
  for (const std::string &segment : segmentData) total += segment.size();
  return total;
}

// Deals out the 255 lacing values in segment order, each covering up to 255 bytes. A first segment
// of 65100 bytes can place 255 * 255 = 65025, so 75 are excess. It uses up the table, and later
// segments count in full.
uint32_t Page::overFlow() const {
  size_t freeValues = kLacingLimit, excess = 0;
  for (const std::string &segment : segmentData) {
    excess += segment.size() - std::min(segment.size(), freeValues * kLacingLimit);
    freeValues -= std::min(freeValues, lacingValuesFor(segment.size()));
  }
  return excess;
}

uint32_t Page::calcChecksum() const {
  auto header = headerBytes;
  // The checksum is defined over a header whose own checksum field is zero. Clearing it in a copy
  // leaves the page as it is and lets `verifyChecksum` compare with the stored value.
  set_32(&header[kChecksumPos], 0);
  uint32_t crc = crc32(0, header.data(), kHeaderSize + getPageSegments());
  // Carrying `crc` on gives the same result as one run over the whole page, in the order header,
  // table, segments.
  for (const std::string &segment : segmentData) crc = crc32(crc, segment.data(), segment.size());
  return crc;
}

std::string Page::toPrettyString(size_t indent) const {
  const std::string next = '\n' + std::string(indent + 2, ' ');
  const uint8_t flags = getHeaderType();
  std::ostringstream out;
  out << std::string(indent, ' ') << "Ogg page";
  // The plus sign turns the byte into an int, which would otherwise print as a character.
  out << next << "Version: " << +getVersion();
  out << next << "Header type:" << (flags ? "" : " Normal") << (flags & Continued ? " Continued" : "")
      << (flags & BeginOfStream ? " BeginOfStream" : "") << (flags & EndOfStream ? " EndOfStream" : "") << " ("
      << +flags << ')';
  // A page on which no packet ends shows as sixteen f digits.
  out << next << "Granule position: " << Util::formatString("%016" PRIx64, getGranulePosition());
  out << next << "Bitstream number: " << getBitstreamSerialNumber();
  out << next << "Sequence number: " << getPageSequenceNumber();
  out << next << "Checksum Correct: " << verifyChecksum();
  out << next << "Checksum: " << getCRCChecksum();
  out << next << +getPageSegments() << " segments:" << next << ' ';
  for (const std::string &segment : segmentData) out << ' ' << segment.size();
  out << '\n';
  return out.str();
}

} // namespace OGG
