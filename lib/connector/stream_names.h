// Stream names, and the variables in sources and push targets that are filled in from them.
//
// A name is a base name, optionally followed by "+" and a wildcard part that the client chooses freely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Util {

/// Cuts the name at a "?" and reduces the base name to lower-case letters, digits and "_.-". The first space counts
/// as the "+"; the wildcard part stays as it is.
void sanitizeName(std::string &name);

/// The part before the first "+" or space.
std::string baseStreamName(const std::string &name);

/// False, after a log line, for a name of more than 100 characters.
bool checkStreamNameLength(const std::string &name);

/// Whether `text` equals `pattern`, whose first "*" stands for any run of characters.
bool matchesWildcard(std::string_view text, std::string_view pattern);

/// Replaces "$name" and "${name}": the custom variables, the source, the local date and time, and the stream name and
/// its parts. What comes from the stream name is never scanned for variables again. Returns the number of replacements.
size_t streamVariables(std::string &text, const std::string &streamName, const std::string &source = "",
                       uint8_t depth = 0);

/// Replaces only the variables that a stream controller has published.
size_t streamCustomVariables(std::string &text);

/// `streamVariables` for a path or URL that is about to be opened. False, after a log line, when the stream name would
/// make it lead to another folder or turn it into a command-line option.
bool substituteLocation(std::string &location, const std::string &streamName);

} // namespace Util
