// The folder for the server's socket files and file pages.
#pragma once

#include <string>

namespace Util {

/// "vesk/" in the folder named by TMP, TEMP or TMPDIR, else in /tmp; made when missing, and closed to other users.
/// When that name is taken by a link or by someone else, a private folder beside it is used instead.
std::string getTmpFolder();

} // namespace Util
