// The connection to one storage service: the one place where paths are checked and errors get their context.
#pragma once

#include "core/scheme.h"

namespace Cloud {

/// Each non-empty piece between slashes, preceded by one "/"; "/" when there is none.
std::string normalize_path(std::string_view path);

/// Safe to use from many threads. Throws nothing but `Error`: PermissionDenied for a path with NUL or a ".." segment.
class Operator {
public:
  Operator(std::string name, const Scheme &scheme, const Options &options);

  void list(std::string_view folder, const EntrySink &sink, const Stop &stop = {}) const;
  Metadata stat(std::string_view path, const Stop &stop = {}) const;
  /// Hands the range to `sink` in pieces of at most `kChunkSize`, until the file ends or the sink returns false.
  void read(std::string_view path, ByteRange range, const std::function<bool(std::string_view)> &sink,
            const Stop &stop = {}) const;
  std::string presign(std::string_view path, uint64_t seconds, const Stop &stop = {}) const;

private:
  /// Calls `action` with the path as the service knows it.
  void perform(const char *operation, std::string_view path,
               const std::function<void(const std::string &)> &action) const;
  void requireFile(const std::string &resolved) const;
  void label(Error &error, const char *operation) const;

  std::string name_;
  std::string root_;
  std::vector<std::string> secrets_;
  std::unique_ptr<Service> service_;
};

} // namespace Cloud
