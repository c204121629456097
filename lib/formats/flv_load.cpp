/*
 * Reads FLV tags piecemeal from memory or from a file that may still be growing. Both loaders hand
 * `load` a function that tops up the tag's buffer, and `load` alternates between a header step and
 * a body step. Progress lives in the tag's `readSoFar`, `headerPending` and `tagLength`, so a call
 * that runs out of input can be repeated. Malformed input and read errors are reported through the
 * process-wide error variables.
 */
#include "base/log.h"
#include "base/util.h"
#include "formats/flv_tag.h"
#include "net/socket.h"

#include <cerrno>

namespace FLV {

char Header[kFileHeaderSize] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
bool Parse_Error = false;
std::string Error_Str;

namespace {

constexpr int64_t kPauseMs = 100;
/// A tag's type and payload size.
constexpr int64_t kTagStartSize = 4;

// Returns false so that a loader can record the error and leave in one statement.
bool fail(std::string reason) {
  Parse_Error = true;
  Error_Str = std::move(reason);
  return false;
}

// Makes a descriptor non-blocking for the length of a scope. It restores only what it changed: a
// negative or already non-blocking descriptor is left alone. Copying is barred because each copy
// would restore the mode at its own end.
class NonBlockingScope {
public:
  explicit NonBlockingScope(int fd) : fd_(fd), wasBlocking_(fd >= 0 && Socket::isFDBlocking(fd)) {
    if (wasBlocking_) Socket::setFDBlocking(fd_, false);
  }
  NonBlockingScope(const NonBlockingScope &) = delete;
  ~NonBlockingScope() {
    if (wasBlocking_) Socket::setFDBlocking(fd_, true);
  }

private:
  int fd_;
  bool wasBlocking_;
};

bool moveBy(FILE *file, int64_t distance) {
  if (fseeko(file, distance, SEEK_CUR) == 0) return true;
  VESK_LOG(Warn, "Could not seek %s in FLV stream!", distance < 0 ? "back" : "forward");
  return false;
}

} // namespace

bool is_header(const char *data) { return std::string_view(data, 3) == "FLV"; }

bool check_header(const char *data) {
  Util::ByteReader sizes(data + 5, 8);
  // The header size must be 9 and the size of the tag before the first must be 0. Bytes 3 and 4,
  // the version and the flags, are not looked at.
  return is_header(data) && sizes.u32() == 9 && sizes.u32() == 0;
}

// Hops from tag to tag by their sizes. A match or an unknown type leaves the position at that
// tag's start; running out of tags does not restore it. The 'F' of a file header is no tag type,
// so start behind that header.
bool seekToTagType(FILE *file, uint8_t type) {
  VESK_LOG(DontEven, "Starting seek at %" PRId64, static_cast<int64_t>(Util::ftell(file)));
  clearerr(file);
  for (uint8_t start[kTagStartSize]; fread(start, sizeof start, 1, file) == 1;) {
    if (start[0] != AudioTag && start[0] != VideoTag && start[0] != ScriptTag) {
      VESK_LOG(Warn, "Invalid FLV tag detected! Aborting search.");
      moveBy(file, -kTagStartSize);
      return false;
    }
    if (start[0] == type) {
      if (!moveBy(file, -kTagStartSize)) return false;
      VESK_LOG(Insane, "Found tag of type %u at %" PRIu64, type, Util::ftell(file));
      return true;
    }
    // Four bytes are already read. A payload of 100 leaves 11 + 100 + 4 - 4 = 111 to skip.
    const int64_t rest = kTagHeaderSize + Util::bigEndianAt(start, 1, 3) + kTrailerSize - kTagStartSize;
    if (!moveBy(file, rest)) return false;
    VESK_LOG(DontEven, "Seeking %" PRId64 "+4 bytes forward, now at %" PRIu64, rest, Util::ftell(file));
  }
  return false;
}

bool Tag::MemReadUntil(char *buffer, unsigned count, unsigned &readSoFar, const char *source, unsigned size,
                       unsigned &pos) {
  if (readSoFar >= count) return true;
  const std::string_view piece =
      Util::asText(Util::bytesFrom(Util::asBytes(source, size), pos)).substr(0, count - readSoFar);
  std::ranges::copy(piece, buffer + readSoFar);
  pos += piece.size();
  readSoFar += piece.size();
  return readSoFar == count;
}

bool Tag::FileReadUntil(char *buffer, unsigned count, unsigned &readSoFar, FILE *file) {
  if (readSoFar >= count) return true;
  // A stream that has met its end reads nothing more, even once the file has grown.
  clearerr(file);
  readSoFar += fread(buffer + readSoFar, 1, count - readSoFar, file);
  // On a non-blocking descriptor these two codes only mean that nothing came this time; the bytes
  // read so far stay counted.
  if (ferror(file) && errno != EAGAIN && errno != EINTR) return fail("File reading error.");
  return readSoFar == count;
}

bool Tag::load(const std::function<bool(unsigned)> &fillTo) {
  constexpr int32_t kFraming = kTagHeaderSize + kTrailerSize;
  // Even before any size is known there must be room for the 13 bytes of a file header, and
  // `type()` sees only bytes within `tagLength`.
  tagLength = std::max(tagLength, kFraming);
  if (!checkBufferSize()) return false;
  if (!headerPending) {
    // `readSoFar` still counts the 11 header bytes, so for a tag of 115 bytes this fetches the
    // other 104.
    if (!fillTo(tagLength)) return false;
    calcKeyframe();
    headerPending = true;
    readSoFar = 0;
    return true;
  }
  if (!fillTo(kTagHeaderSize)) return false;
  // This comes before the type check, which would refuse 'F' (70) as being above 18. A file header
  // may turn up wherever a tag could start; it is saved in `Header` and yields no tag.
  if (is_header(tagBytes)) {
    if (!fillTo(kFileHeaderSize)) return false;
    if (!check_header(tagBytes)) return fail("Invalid header received.");
    std::copy_n(tagBytes, kFileHeaderSize, Header);
    readSoFar = 0;
    return false;
  }
  tagLength = kFraming + Util::bigEndianAt(bytes(), 1, 3);
  if (!checkBufferSize()) return false;
  if (type() > ScriptTag) return fail(std::string("Invalid Tag received (") + static_cast<char>(type() + 32) + ").");
  // False although all went well: the tag is complete only after the next call has read its body.
  headerPending = false;
  return false;
}

bool Tag::MemLoader(const char *source, unsigned size, unsigned &pos) {
  return load([&](unsigned count) { return MemReadUntil(tagBytes, count, readSoFar, source, size, pos); });
}

bool Tag::FileLoader(FILE *file) {
  const NonBlockingScope scope(fileno(file));
  return load([&](unsigned count) {
    if (FileReadUntil(tagBytes, count, readSoFar, file)) return true;
    // Keeps a caller that polls in a loop from spinning. A finished header step does not get here,
    // so the body can follow at once.
    Util::sleep(kPauseMs);
    return false;
  });
}

} // namespace FLV
