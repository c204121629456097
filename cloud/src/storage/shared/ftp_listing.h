// Reads the lines of an FTP server's listing. A line that describes no item gives nothing.
#pragma once

#include "core/service.h"

#include <optional>

namespace Cloud {

struct FtpEntry {
  Entry entry;
  /// A link, of which the listing does not say what it leads to.
  bool link = false;
};

/// "type=file;size=5; NAME" (RFC 3659).
std::optional<FtpEntry> parseMlsdLine(std::string_view line);
/// The line of facts in a reply to MLST, which names the whole path; nothing when it gives no type.
std::optional<FtpEntry> parseMlstLine(std::string_view line);
/// The forms of Unix's `ls -l` and of DOS's `dir`, in which servers answer LIST.
std::optional<FtpEntry> parseListLine(std::string_view line);

} // namespace Cloud
