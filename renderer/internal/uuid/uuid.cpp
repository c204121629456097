/*
 * Gives the device a UDN that outlives the process. `LoadOrCreate` reads the file and passes its
 * text to `normalize`, which decides what counts as a UUID; a text that fails there, or is the
 * refused one, leads to a random UDN and a new file. That file is written under a temporary name
 * and renamed over the old one, so a reader meets the old content or the whole new line. A read
 * error other than a missing file ends the call before anything is written.
 */
#include "uuid/uuid.h"

#include "base/encode.h"
#include "base/strings.h"
#include "base/unique_fd.h"
#include "common/text.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

namespace Renda::uuid {
namespace {

/// Not unique to any one device, so it is never kept.
constexpr std::string_view kRefusedUDN = "uuid:0199ffd9-6856-74cc-a2f2-4c74af0161b1";
// Ascending positions in the finished text: each one already counts the dashes inserted before it.
constexpr size_t kDashes[] = {8, 13, 18, 23};

/// Empty when there is no such file.
Result<std::string> readFile(const std::string &path) {
  const Util::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return errno == ENOENT ? Result(std::string()) : systemError();
  std::string content;
  char block[256];
  ssize_t count;
  while ((count = ::read(file.get(), block, sizeof block)) > 0) content.append(block, count);
  return count < 0 ? systemError() : Result(content);
}

/// Makes the folders that lead to a file.
Error makeFolders(const std::string &path) {
  // The search starts at index 1, which passes over the root of an absolute path: "/a/b/id" makes
  // "/a" and then "/a/b".
  for (size_t slash = 0; (slash = path.find('/', slash + 1)) != std::string::npos;)
    if (::mkdir(path.substr(0, slash).c_str(), 0755) && errno != EEXIST) return systemError();
  return {};
}

Result<std::string> randomUDN() {
  uint8_t bytes[16];
  if (::getentropy(bytes, sizeof bytes)) return systemError().wrapped("generating UUID");
  bytes[6] = 0x40 | (bytes[6] & 0x0F); // version 4
  bytes[8] = 0x80 | (bytes[8] & 0x3F); // RFC 4122 variant
  // Sixteen bytes give 32 hex digits, a form that `normalize` accepts, so the result is
  // dereferenced without a test.
  return *normalize(Encodings::Hex::encode(std::string(std::begin(bytes), std::end(bytes))));
}

Error install(Util::UniqueFd file, const std::string &temporary, const std::string &path, std::string_view line) {
  if (::fchmod(file.get(), 0644)) return systemError().wrapped("setting UUID file permissions");
  for (ssize_t count; !line.empty(); line.remove_prefix(count))
    if ((count = ::write(file.get(), line.data(), line.size())) < 0) return systemError().wrapped("writing UUID file");
  // Without a sync before the rename, a power cut could leave the final name on a file that lacks
  // its content.
  if (::fsync(file.get())) return systemError().wrapped("syncing UUID file");
  if (::close(file.release())) return systemError().wrapped("closing UUID file");
  if (::rename(temporary.c_str(), path.c_str())) return systemError().wrapped("installing UUID file");
  return {};
}

Error replaceFile(const std::string &path, std::string_view line) {
  // In the folder of the target, because a rename cannot cross file systems. Without a slash,
  // `npos + 1` wraps to 0 and the name is relative, like the path.
  std::string temporary = path.substr(0, path.rfind('/') + 1) + ".dmr_uuid-XXXXXX";
  Util::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) return systemError().wrapped("creating temporary UUID file");
  const Error error = install(std::move(file), temporary, path, line);
  if (error) ::unlink(temporary.c_str());
  return error;
}

} // namespace

std::optional<std::string> normalize(std::string_view bytes) {
  bytes = trimSpace(bytes);
  if (bytes.starts_with("uuid:")) bytes.remove_prefix(5);
  std::string text = Util::lowerCased(bytes);
  if (text.size() == 45 && text.starts_with("urn:uuid:"))
    text.erase(0, 9);
  else if (text.size() == 38)
    text = text.substr(1, 36);
  else if (text.size() == 32)
    for (const size_t position : kDashes) text.insert(position, "-");

  // With every hex digit turned into 0, one comparison checks length, dashes and digits together.
  std::string shape = text;
  for (char &c : shape) c = std::isxdigit(static_cast<uint8_t>(c)) ? '0' : c;
  return shape == "00000000-0000-0000-0000-000000000000" ? std::optional("uuid:" + text) : std::nullopt;
}

Result<std::string> LoadOrCreate(const std::string &path) {
  const auto content = readFile(path);
  if (content.error) return content.error.wrapped("reading UUID file");
  if (const auto stored = normalize(content.value); stored && *stored != kRefusedUDN) return *stored;

  if (const Error error = makeFolders(path)) return error.wrapped("creating UUID directory");
  const auto udn = randomUDN();
  const Error error = udn.error ? udn.error : replaceFile(path, udn.value + "\n");
  return error ? error : udn;
}

} // namespace Renda::uuid
