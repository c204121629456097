// A page that is backed by a file in the server's temporary folder, with the interface of `sharedPage`.
// Another process may map the file too, but the guards of its words are this process's own: see `ipc/shared_word.h`.
#pragma once

#include "base/unique_fd.h"

#include <cstdint>
#include <string>

namespace IPC {

class sharedFile {
public:
  sharedFile() = default;
  explicit sharedFile(const std::string &name, uint64_t len = 0, bool master = false, bool autoBackoff = true);
  /// A copy attaches to the file as it is, even as master.
  sharedFile(const sharedFile &other);
  /// Also takes the master role from the source.
  sharedFile &operator=(sharedFile &other);
  ~sharedFile() { close(); }

  /// A master makes the file anew with `len` zero bytes. Anyone else takes it at its own size, and waits about 10 s for
  /// it if `autoBackoff` is set. Links are not followed.
  void init(const std::string &name, uint64_t len = 0, bool master = false, bool autoBackoff = true);
  void unmap();
  /// Unmaps and closes the file; a master also deletes it.
  void close();

  /// The open file still has a name.
  bool exists() const;
  explicit operator bool() const { return mapped != nullptr; }

  std::string name;
  uint64_t len = 0;
  bool master = false;
  char *mapped = nullptr;

private:
  bool create();
  bool openExisting(bool autoBackoff);
  bool openWith(int flags);

  std::string path;
  Util::UniqueFd file;
};

} // namespace IPC
