// What differs between Linux and macOS.
#pragma once

#include "base/unique_fd.h"

#include <functional>
#include <string>
#include <string_view>

namespace Cloud::Platform {

/// Linux keeps 15 characters.
void nameThisThread(const std::string &name);
/// Starts a detached thread that takes no signals, or throws std::system_error.
void startThread(const char *name, std::function<void()> body);

/// From the system's random source, or throws std::system_error. At most 256.
std::string randomBytes(size_t count);

/// Sockets are close-on-exec and non-blocking. A failure gives an empty owner and sets errno.
Util::UniqueFd openSocket(int family, int type);
Util::UniqueFd acceptSocket(int listener);
/// As send(2), without SIGPIPE.
ssize_t sendQuietly(int socket, std::string_view bytes);

/// By Unicode's tables, whatever the host's locale.
char32_t toLower(char32_t code);
bool isCased(char32_t code);

} // namespace Cloud::Platform
