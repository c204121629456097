/*
 * Turns each libVLC message into text, masks and shortens it, prints it to stderr, and queues it
 * if it is an error. libVLC calls `lmr_ns_log_cb` with the `LogHook` itself as data, so the hook
 * has to be detached before the object goes. The mutex covers only the queue and its byte count.
 */
#include "log_hook.h"

#include "credentials.h"
#include "guarded.h"

namespace lmr {

namespace {

constexpr size_t kMaxMessageBytes = 2047;
constexpr size_t kMaxErrorBytes = 16 * 1024;
constexpr std::string_view kSeparator = " | ";
constexpr const char *msg_type[] = {"", " error", " warning", " debug"};

std::string formatted(const char *format, va_list arguments) {
  // Formatting uses up a `va_list`, so the length is measured on a copy and the original is kept
  // for the second pass.
  va_list measured;
  va_copy(measured, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measured);
  va_end(measured);
  if (length <= 0) return {};
  std::string text(length, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

void print(int type, const vlc_log_t &origin, const std::string &message) {
  std::fprintf(stderr, "[%0*lx] %s %s%s: %s\n", 16, static_cast<unsigned long>(origin.i_object_id),
               origin.psz_module ? origin.psz_module : "core", origin.psz_object_type ? origin.psz_object_type : "",
               msg_type[type >= 0 && type < std::ssize(msg_type) ? type : 0], message.c_str());
}

} // namespace

void LogHook::attach(libvlc_int_t *instance) {
  if (libvlc_ && libvlc_ != instance) vlc_LogSet(libvlc_, nullptr, nullptr);
  libvlc_ = instance;
  if (libvlc_) vlc_LogSet(libvlc_, lmr_ns_log_cb, this);
}

void LogHook::lmr_ns_log_cb(void *hook, int type, const vlc_log_t *origin, const char *format, va_list arguments) {
  guarded([&] {
    // Masked before it is cut: a password is only recognised by the "@" behind it.
    std::string message = maskPasswords(formatted(format, arguments)).substr(0, kMaxMessageBytes);
    print(type, *origin, message);
    if (type == VLC_MSG_ERR) static_cast<LogHook *>(hook)->collect(std::move(message));
  });
}

void LogHook::collect(std::string error) {
  const std::lock_guard lock(mutex_);
  // Each error is charged 3 bytes for a separator. Seven messages of the full 2047 bytes count
  // 14350; an eighth makes 16400, over the limit of 16384, so the oldest goes. A single message
  // fits easily, so the newest one stays.
  errorBytes_ += errors_.emplace_back(std::move(error)).size() + kSeparator.size();
  for (; errorBytes_ > kMaxErrorBytes; errors_.pop_front()) errorBytes_ -= errors_.front().size() + kSeparator.size();
}

std::string LogHook::errors() const {
  const std::lock_guard lock(mutex_);
  std::string joined;
  for (const std::string &error : errors_) joined.append(joined.empty() ? "" : kSeparator).append(error);
  return joined;
}

void LogHook::clearErrors() {
  const std::lock_guard lock(mutex_);
  errors_.clear();
  errorBytes_ = 0;
}

} // namespace lmr
