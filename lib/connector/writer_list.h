// The programs that a stream controller has registered for writing to remote targets.
#pragma once

#include <optional>
#include <string>

namespace Util {

struct WriterProgram {
  std::string name;
  std::string commandLine;
};

/// The first writer that lists this URL scheme.
std::optional<WriterProgram> findWriterProgram(std::string_view scheme);

} // namespace Util
