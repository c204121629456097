/*
 * Hides the differences between Linux and macOS in sockets, thread names and locales behind one
 * set of functions. Linux sets socket options in the call that makes the socket, whereas macOS
 * needs separate calls, gathered in `prepared`. Threads started here block the host's signals
 * before they run their body.
 */
#include "util/platform.h"

#include <clocale>
#include <csignal>
#include <cwctype>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#ifdef __APPLE__
#include <xlocale.h>
#endif

namespace Cloud::Platform {

namespace {

#ifdef __APPLE__
constexpr const char *kUnicodeLocale = "UTF-8";
// The socket itself carries SO_NOSIGPIPE here, set by `prepared`, so sending needs no flag.
constexpr int kSendFlags = 0;

Util::UniqueFd prepared(int fd) {
  Util::UniqueFd socket(fd);
  const int on = 1;
  if (socket && (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || fcntl(fd, F_SETFL, O_NONBLOCK) != 0 ||
                 setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0))
    socket.reset();
  return socket;
}
#else
constexpr const char *kUnicodeLocale = "C.UTF-8";
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

/// The host's signals are for the host's threads, and a log line into a closed pipe must not end the process.
void blockSignals() {
  sigset_t signals;
  sigfillset(&signals);
  // These report faults of the running thread itself; were they blocked, a fault would end the
  // process without reaching the host's handler.
  for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigdelset(&signals, fault);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

locale_t unicodeLocale() {
  static const locale_t locale = [] {
    const locale_t unicode = newlocale(LC_CTYPE_MASK, kUnicodeLocale, nullptr);
    // Where the Unicode locale is not installed, the C locale still serves ASCII letters.
    return unicode ? unicode : newlocale(LC_CTYPE_MASK, "C", nullptr);
  }();
  return locale;
}

} // namespace

#ifdef __APPLE__
void nameThisThread(const std::string &name) { pthread_setname_np(name.c_str()); }

Util::UniqueFd openSocket(int family, int type) { return prepared(::socket(family, type, 0)); }
Util::UniqueFd acceptSocket(int listener) { return prepared(::accept(listener, nullptr, nullptr)); }
#else
// Linux refuses a longer name outright instead of shortening it.
void nameThisThread(const std::string &name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

Util::UniqueFd openSocket(int family, int type) {
  return Util::UniqueFd(::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

Util::UniqueFd acceptSocket(int listener) {
  return Util::UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}
#endif

ssize_t sendQuietly(int socket, std::string_view bytes) {
  return ::send(socket, bytes.data(), bytes.size(), kSendFlags);
}

void startThread(const char *name, std::function<void()> body) {
  // Only the pointer `name` is captured, so its text must outlive this call, as a literal does.
  std::thread([name, body = std::move(body)] {
    nameThisThread(name);
    blockSignals();
    // An exception that leaves the body ends the process through std::terminate.
    body();
  }).detach();
}

std::string randomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (getentropy(bytes.data(), count) != 0) throw std::system_error(errno, std::generic_category());
  return bytes;
}

char32_t toLower(char32_t code) { return towlower_l(code, unicodeLocale()); }

bool isCased(char32_t code) { return iswupper_l(code, unicodeLocale()) || iswlower_l(code, unicodeLocale()); }

} // namespace Cloud::Platform
