// The program's flags, help and version.
#pragma once

#include "common/error.h"

namespace Renda {

struct CommandLine {
  bool debug = false;
  bool fullscreen = false;
  bool help = false;
  bool version = false;
};

Result<CommandLine> parseCommandLine(int argc, char **argv);

std::string helpText();
/// "dev (commit unknown, built unknown, unknown)", unless the build says otherwise.
std::string versionText();

} // namespace Renda
