// Between plain text and the server's log lines.
#pragma once

#include "net/socket.h"

#include <deque>
#include <functional>
#include <string>

namespace Util {

/// Starts a command behind the program "VeskUtilLog", which lies beside the running executable, and opens
/// `connection` on its input. Returns the child's pid, or -1.
int startConverted(const std::deque<std::string> &args, Socket::Connection &connection);

/// Writes each line of two inputs to `output` as an INFO line of the named program. Closes the inputs at their end.
void logConverter(int firstInput, int secondInput, int output, const std::string &programName, int pid);

using LogCallback = std::function<void(const std::string &level, const std::string &message, const std::string &stream,
                                       uint64_t pid, const std::string &programName, const std::string &source)>;

/// Prints log lines for people until the input ends, then closes both descriptors. Other lines are dropped.
void logParser(int input, int output, bool colour, const LogCallback &callback = {});

} // namespace Util
