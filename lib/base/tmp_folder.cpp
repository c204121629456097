#include "base/tmp_folder.h"

#include "base/environment.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "base/util.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace Util {

namespace {

std::string parentFolder() {
  for (const char *variable : {"TMP", "TEMP", "TMPDIR"}) {
    if (auto folder = getEnv(variable)) return *folder;
  }
  return "/tmp";
}

/// False when something that is not this user's own folder has the name. A folder that cannot be made is left to
/// those who try to use it.
bool claimFolder(const std::string &path) {
  struct stat info;
  if (::mkdir(path.c_str(), S_IRWXU) == 0 || ::lstat(path.c_str(), &info) != 0) return true;
  const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return folder && ::fstat(folder.get(), &info) == 0 && info.st_uid == ::geteuid() &&
         ::fchmod(folder.get(), S_IRWXU) == 0;
}

} // namespace

std::string getTmpFolder() {
  const std::string usual = parentFolder() + "/vesk";
  if (claimFolder(usual)) return usual + '/';
  VESK_LOG(Warn, "%s is not this user's own folder; using one beside it", usual.c_str());
  std::string path = usual + '-' + std::to_string(::geteuid());
  while (!claimFolder(path)) path = usual + '-' + getRandomAlphanumeric(16);
  return path + '/';
}

} // namespace Util
