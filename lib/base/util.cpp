#include "base/util.h"

#include "base/encode.h"
#include "base/log.h"
#include "base/platform.h"

#include <dirent.h>
#include <execinfo.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

void show_stackframe() {
  void *frames[16];
  const int count = backtrace(frames, std::size(frames));
  const std::unique_ptr<char *[], void (*)(void *)> symbols(backtrace_symbols(frames, count), std::free);
  for (int i = 1; symbols && i < count; ++i) {
    VESK_LOG(None, "Backtrace[%d]: %s", i, symbols[i] + std::strcspn(symbols[i], "( "));
  }
}

namespace Util {
namespace {

struct NamedResolution {
  std::string_view name;
  uint32_t width, height;
};

constexpr NamedResolution kResolutions[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"1440p", 2560, 1440},
                                            {"2k", 2048, 1080},  {"4k", 3840, 2160},    {"5k", 5120, 2880},
                                            {"8k", 7680, 4320}};

/// The type bits of what `path` leads to; 0 if there is nothing.
mode_t fileType(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

/// 0, or the error number.
int makeFolder(const std::string &path) { return mkdir(path.c_str(), 0755) == 0 ? 0 : errno; }

} // namespace

void getRandomBytes(void *destination, size_t length) {
  constexpr size_t kMaxPerCall = 256;
  for (size_t done = 0; done < length; done += kMaxPerCall) {
    if (getentropy(static_cast<char *>(destination) + done, std::min(length - done, kMaxPerCall)) == 0) continue;
    // The call needs no descriptor and no memory, and fails only on kernels that lack it. These bytes
    // become keys and tokens, so there is nothing safe to go on with.
    VESK_LOG(Fail, "Reading random data failed: %s", std::strerror(errno));
    std::abort();
  }
}

std::string getRandomAlphanumeric(size_t length) {
  constexpr std::string_view kCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string text(length, '\0');
  getRandomBytes(text.data(), length);
  for (char &c : text) c = kCharacters[static_cast<uint8_t>(c) % kCharacters.size()];
  return text;
}

std::string generateUUID() {
  char bytes[16];
  getRandomBytes(bytes, sizeof bytes);
  bytes[6] = static_cast<char>(0x40 | (bytes[6] & 0x0F));
  bytes[8] = static_cast<char>(0x80 | (bytes[8] & 0x3F));
  std::string text = Encodings::Hex::encode({bytes, sizeof bytes});
  for (const size_t position : {8, 13, 18, 23}) text.insert(position, 1, '-');
  return text;
}

bool isDirectory(const std::string &path) { return fileType(path) == S_IFDIR; }

bool createPath(const std::string &path) {
  int error = makeFolder(path);
  if (!error) VESK_LOG(Info, "Created directory: %s", path.c_str());
  if (error == ENOENT && path.find('/') != std::string::npos) {
    if (!createPathFor(path)) return false;
    error = makeFolder(path);
  }
  if (!error || isDirectory(path)) return true;
  if (error == EEXIST) {
    VESK_LOG(Fail, "Not a directory: %s", path.c_str());
  } else {
    VESK_LOG(Fail, "Could not create %s: %s", path.c_str(), std::strerror(error));
  }
  return false;
}

bool createPathFor(const std::string &file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos || slash == 0 || createPath(file.substr(0, slash));
}

uint64_t ftell(FILE *stream) { return ftello(stream); }

int fseek(FILE *stream, uint64_t offset, int whence) {
  clearerr(stream);
  return fseeko(stream, static_cast<off_t>(offset), whence);
}

bool sysSetNrOpenFiles(int wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    VESK_LOG(Fail, "Could not get open file limit: %s", std::strerror(errno));
    return false;
  }
  if (wanted < 0 || limit.rlim_cur >= static_cast<rlim_t>(wanted)) return true;
  const auto before = static_cast<int>(limit.rlim_cur);
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    VESK_LOG(Fail, "Could not set open file limit from %d to %d: %s", before, wanted, std::strerror(errno));
    return false;
  }
  VESK_LOG(High, "Open file limit increased from %d to %d", before, wanted);
  return true;
}

uint64_t pixfmtToSize(std::string_view format, uint64_t width, uint64_t height) {
  if (format == "UYVY" || format == "YUYV") return width * height * 2;
  if (format == "V210") return (width * 16 / 6 + 127) / 128 * 128 * height;
  return 0;
}

bool parseResolutionString(std::string_view text, uint32_t &width, uint32_t &height) {
  const std::string name = lowerCased(text);
  NamedResolution found{};
  if (const auto *named = std::ranges::find(kResolutions, name, &NamedResolution::name);
      named != std::end(kResolutions)) {
    found = *named;
  } else if (name.ends_with('p') || std::sscanf(std::string(text).c_str(), "%ux%u", &found.width, &found.height) != 2) {
    return false;
  }
  width = found.width;
  height = found.height;
  return true;
}

std::ostream &hexDump(std::ostream &out, const char *bytes, size_t length, size_t indent) {
  for (size_t i = 0; i < length; ++i) {
    if (i % 32 == 0) out << '\n' << std::string(indent, ' ');
    out << Encodings::Hex::chr(bytes[i]) << (i % 4 == 3 ? "  " : " ");
  }
  return out << std::dec;
}

std::deque<std::string> listFolder(const std::string &path) {
  std::deque<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR *)> folder(opendir(path.c_str()), closedir);
  while (const dirent *entry = folder ? readdir(folder.get()) : nullptr) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

std::string getMyPathWithBin() { return Platform::executablePath(); }

std::string getMyPath() {
  const std::string path = getMyPathWithBin();
  const size_t slash = path.rfind('/');
  return path.substr(0, (slash != std::string::npos ? slash : path.rfind('\\')) + 1);
}

void getMyExec(std::deque<std::string> &programs) {
  const std::string folder = getMyPath();
  for (const std::string &name : listFolder(folder)) {
    if (name.starts_with("Vesk") && fileType(folder + name) == S_IFREG) programs.push_back(name);
  }
}

} // namespace Util
