#include "app/command_line.h"

#include "base/strings.h"
#include "common/text.h"

#include <getopt.h>

namespace Renda {
namespace {

constexpr const char *version = RENDA_VERSION;
constexpr const char *gitCommit = RENDA_GIT_COMMIT;
constexpr const char *buildTime = RENDA_BUILD_TIME;
constexpr const char *toolchain = RENDA_TOOLCHAIN;

constexpr option kFlags[] = {{"debug", no_argument, nullptr, 'd'},   {"fullscreen", no_argument, nullptr, 'f'},
                             {"fs", no_argument, nullptr, 'f'},      {"help", no_argument, nullptr, 'h'},
                             {"version", no_argument, nullptr, 'v'}, {}};

constexpr const char *kHelp = R"(NAME:
   renda - Renda DMR

USAGE:
   renda [global options] [command [command options]]

VERSION:
   %s

COMMANDS:
   help, h  Shows a list of commands or help for one command

GLOBAL OPTIONS:
   --debug             enable debug logging
   --fullscreen, --fs  open the player in fullscreen
   --help, -h          show help
   --version, -v       print the version
)";

} // namespace

Result<CommandLine> parseCommandLine(int argc, char **argv) {
  CommandLine line;
  opterr = 0;
  // The leading dash keeps the arguments in order, and reports each one that is no flag as 1.
  for (int index = optind, flag; (flag = ::getopt_long(argc, argv, "-hv", kFlags, nullptr)) != -1; index = optind) {
    switch (flag) {
    case 'd': line.debug = true; break;
    case 'f': line.fullscreen = true; break;
    case 'h': line.help = true; break;
    case 'v': line.version = true; break;
    case 1: line.help |= optarg == std::string_view("help") || optarg == std::string_view("h"); break;
    default: return Error("unknown flag " + inQuotes(argv[index]));
    }
  }
  return line;
}

std::string helpText() { return Util::formatString(kHelp, versionText().c_str()); }

std::string versionText() {
  return Util::formatString("%s (commit %s, built %s, %s)", version, gitCommit, buildTime, toolchain);
}

} // namespace Renda
