// Taking whole boxes from files and receive buffers.
#include "base/log.h"
#include "mp4/box.h"
#include "mp4/box_header.h"

#include <limits>

namespace MP4 {
namespace {

/// As much of a header as the file has at its position, which is kept.
std::string peekHeader(FILE *file) {
  const off_t start = ftello(file);
  std::string bytes(BoxHeader::kLong, '\0');
  // Near the end of the file fewer than 16 bytes come back; 8 are still enough for a header with a
  // 32-bit size.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  fseeko(file, start, SEEK_SET);
  return bytes;
}

uint64_t bytesLeft(FILE *file) {
  const off_t start = ftello(file);
  if (start < 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file);
  // The position goes back to the box, because Box::read goes on from there.
  fseeko(file, start, SEEK_SET);
  return end > start ? static_cast<uint64_t>(end - start) : 0;
}

/// The header of a box that lies wholly within `available` bytes, with its real size.
std::optional<BoxHeader> wholeBoxHeader(std::string_view bytes, uint64_t available) {
  auto header = BoxHeader::parse(bytes);
  // With the size replaced by all that is available, fitsIn fails only if not even the header
  // fits.
  if (header && header->boxSize == 0) header->boxSize = available;
  return header && header->fitsIn(available) ? header : std::nullopt;
}

} // namespace

std::string readBoxType(FILE *file) {
  const auto header = peekHeader(file);
  return header.size() < BoxHeader::kShort ? "erro" : header.substr(4, 4);
}

bool skipBox(FILE *file) {
  const auto bytes = peekHeader(file);
  const auto header = BoxHeader::parse(bytes);
  if (!header) return false;
  if (header->boxSize == 0) return fseeko(file, 0, SEEK_END) == 0;
  // A size above the range of off_t would turn negative in the cast below and seek backwards.
  if (!header->fitsIn(std::numeric_limits<off_t>::max())) return false;
  VESK_LOG(DontEven, "skipping box of size %" PRIu64, header->boxSize);
  return fseeko(file, static_cast<off_t>(header->boxSize), SEEK_CUR) == 0;
}

bool Box::read(FILE *file) {
  if (!owned_) return false;
  const auto bytes = peekHeader(file);
  const auto header = wholeBoxHeader(bytes, bytesLeft(file));
  if (!header) return false;
  // The payload goes into a new box that is swapped in last, so a failed read leaves this box as
  // it was.
  Box box = allocate(bytes.substr(0, header->headerSize), header->boxSize);
  if (!box.owned_) return false;

  const off_t start = ftello(file);
  if (fseeko(file, static_cast<off_t>(header->headerSize), SEEK_CUR) != 0 ||
      std::fread(box.payload(), 1, box.payloadSize(), file) != box.payloadSize()) {
    // A short read also puts the file back at the start of the box, so the caller finds it where
    // it was before the call.
    fseeko(file, start, SEEK_SET);
    return false;
  }
  swap(box);
  return true;
}

bool Box::read(std::string &buffer) {
  const auto header = wholeBoxHeader(buffer, buffer.size());
  if (!owned_ || !header) return false;
  Box box = allocate(buffer.substr(0, header->headerSize), header->boxSize);
  if (!box.owned_) return false;

  // The payload must be copied before the erase. With 30 bytes buffered and a box of 20, the 12
  // bytes from offset 8 are copied, and the last 10 stay for the next call.
  buffer.copy(box.payload(), box.payloadSize(), header->headerSize);
  buffer.erase(0, header->boxSize);
  swap(box);
  return true;
}

} // namespace MP4
