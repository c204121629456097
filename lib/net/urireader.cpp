#include "net/urireader.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/threads.h"
#include "net/source.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace HTTP {
namespace {

constexpr size_t kBlockSize = 256 << 10;
/// A size may only be a server's claim, so no more than this is set aside on its word.
constexpr uint64_t kMaxReserve = 64 << 20;

struct FunctionCallback : Util::DataCallback {
  explicit FunctionCallback(URIReader::Receiver receiver) : receiver(receiver) {}
  void dataCallback(const char *data, size_t length) override { receiver(data, length); }

  URIReader::Receiver receiver;
};

/// `text` as a link from `base`, unless reading it as a URL would miss the file that it names.
URL locate(const URL &base, const std::string &text) {
  URL url = base.link(text);
  std::string literal = text.starts_with("file:///") ? text.substr(7) : text;
  if (text.empty() || (literal == text && !base.isLocalPath())) return url;
  if (!literal.starts_with('/')) literal.insert(0, base.getBase());
  if (url.getFilePath() == literal || access(literal.c_str(), F_OK) != 0) return url;
  url = {};
  url.path = literal.substr(1);
  return url;
}

std::unique_ptr<Source> openSource(const URL &url, const std::string &userAgent) {
  const std::string &scheme = url.protocol;
  if (scheme == "libvlc") return openVlcSource(url);
  if (scheme == "http" || scheme == "https" || scheme == "s3+http" || scheme == "s3+https")
    return openHttpSource(url, userAgent);
  if (!scheme.empty() && scheme != "file") return nullptr;
  // A duplicate, because standard input is the host's and must outlive the reader.
  if (url.path.empty() || url.path == "-") return openStreamSource(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0), url);
  return openFileSource(url.getFilePath());
}

} // namespace

void Source::fail(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  error.clear();
  Util::appendFormatted(error, format, arguments);
  va_end(arguments);
  VESK_LOG(Fail, "%s", error.c_str());
}

URIReader::URIReader() = default;
URIReader::URIReader(const URL &url) { open(url); }
URIReader::URIReader(const std::string &text) { open(text); }
URIReader::~URIReader() = default;

bool URIReader::open(const std::string &text) { return open(locate(openedUrl, text)); }

bool URIReader::open(const URL &url) {
  close();
  openedUrl = url;
  if (auto opened = openSource(openedUrl, userAgent)) return adopt(std::move(opened));
  openError = "URI type not implemented: " + url.getLogUrl();
  VESK_LOG(Fail, "%s", openError.c_str());
  return false;
}

bool URIReader::open(int fd) {
  close();
  openedUrl = URL("file://-");
  errno = EBADF;
  return adopt(openStreamSource(fd, openedUrl));
}

bool URIReader::adopt(std::unique_ptr<Source> opened) {
  openError = opened->error;
  if (openError.empty()) source = std::move(opened);
  return openError.empty();
}

void URIReader::close() {
  sizeWhenClosed = source ? 0 : sizeWhenClosed;
  source.reset();
  openError.clear();
  buffer = std::string();
}

size_t URIReader::read(std::span<char> destination) {
  size_t filled = 0;
  while (filled < destination.size() && !isEOF()) {
    const size_t count = source->read(destination.subspan(filled));
    if (!count && Util::stopRequested()) break;
    filled += count;
  }
  return filled;
}

size_t URIReader::readSome(char *&out, size_t &length, size_t count) {
  buffer.clear();
  while (buffer.size() < count && !isEOF()) {
    const size_t held = buffer.size();
    buffer.resize(held + std::min(count - held, kBlockSize));
    const size_t wanted = buffer.size() - held;
    const size_t got = read({buffer.data() + held, wanted});
    buffer.resize(held + got);
    if (got < wanted) break;
  }
  out = buffer.data();
  return length = buffer.size();
}

size_t URIReader::readSome(size_t count, Util::DataCallback &callback) {
  if (isEOF()) return 0;
  // Only a source that can seek is sure to have the bytes without a wait.
  const bool whole = source->seekable && !source->setsOwnPace();
  if (source->setsOwnPace()) count = kBlockSize;
  block.resize(kBlockSize);
  size_t delivered = 0;
  while (delivered < count && !isEOF()) {
    const size_t got = source->read({block.data(), std::min(count - delivered, block.size())});
    if (got) callback.dataCallback(block.data(), got);
    delivered += got;
    if (!got || !whole) break;
  }
  return delivered;
}

size_t URIReader::readSome(size_t count, Receiver receiver) {
  FunctionCallback callback(receiver);
  return readSome(count, callback);
}

void URIReader::readAll(Receiver receiver) {
  FunctionCallback callback(receiver);
  readAll(callback);
}

void URIReader::readAll(Util::DataCallback &callback) {
  while (!isEOF()) {
    // A stop leaves no caller with half of a file that is there to be read.
    const bool flowing = readSome(kBlockSize, callback) && isSeekable();
    if (!flowing && Util::stopRequested()) break;
  }
}

void URIReader::readAll(char *&out, size_t &length) {
  buffer.clear();
  if (getSize() != kUnknownSize) buffer.reserve(std::min(getSize(), kMaxReserve));
  readAll(*this);
  out = buffer.data();
  length = buffer.size();
}

bool URIReader::prepareSeek() {
  if (!isSeekable()) return false;
  buffer.clear();
  source->error.clear();
  return true;
}

bool URIReader::seek(uint64_t position) { return prepareSeek() && source->seek(position); }

bool URIReader::seekRange(uint64_t position, uint64_t length) {
  return prepareSeek() && source->seekRange(position, length);
}

bool URIReader::isSeekable() const { return source && source->seekable; }
bool URIReader::isEOF() const { return !source || source->ended(); }
const std::string &URIReader::getError() const { return source ? source->error : openError; }
uint64_t URIReader::getSize() const { return source ? source->size : sizeWhenClosed; }
uint64_t URIReader::getPos() const { return source ? source->reportedPosition() : 0; }
std::string URIReader::getHost() const { return source ? source->host() : ""; }
std::string URIReader::getBinHost() const { return source ? source->binHost() : ""; }

} // namespace HTTP
