// The C interface. No exception leaves this file.
#include "lmrcloud.h"

#include "base/immortal.h"
#include "core/version.h"
#include "lib/browse.h"
#include "lib/handle.h"
#include "storage/schemes.h"
#include "util/encoding.h"
#include "util/json.h"
#include "util/or_else.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>
#include <system_error>

using namespace Cloud;

namespace {

// Null counts as the empty text, so an absent path means the root.
std::string incoming(const char *text) { return text ? repairUtf8(text) : ""; }

// A NUL inside the text would end it early for a C reader, so each becomes a blank.
std::string outgoing(std::string text) {
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

char *to_c_string(std::string text) {
  // `strdup` allocates with `malloc`, which is why `lmrc_string_free` must use `free`.
  char *copy = strdup(outgoing(std::move(text)).c_str());
  if (!copy) throw std::bad_alloc();
  return copy;
}

/// Only while an exception is being handled.
std::string currentErrorText() {
  // Rethrows the current exception to sort it by type. `std::system_error` must stand before its
  // base `std::exception`, or its error code would go unused.
  try {
    throw;
  } catch (const Error &error) {
    return outgoing(error.text());
  } catch (const std::system_error &error) {
    return osErrorText(error.code().value());
  } catch (const std::exception &error) {
    return error.what();
  }
}

void set_last_error(lmrc_handle &handle, std::string text) { handle.lastError.set(std::move(text)); }

/// A call that clears the handle's last error, and sets it when `action` throws.
template <class Result, class Action>
Result reporting(lmrc_handle *handle, Result failed, Action action) noexcept {
  // Without a handle there is nowhere to leave an error text, so the result alone tells of the
  // failure.
  if (!handle) return failed;
  // The outer guard covers what the inner `catch` cannot: a failure while the error text itself is
  // made or stored. The function is `noexcept`, so an exception that got out would end the
  // process.
  return orElse(failed, [&]() -> Result {
    handle->lastError.clear();
    try {
      return action();
    } catch (...) {
      set_last_error(*handle, currentErrorText());
      return failed;
    }
  });
}

// Null means failure and nothing else: an empty folder still gives the text "[]".
template <class Action>
char *textCall(lmrc_handle *handle, Action action) noexcept {
  return reporting<char *>(handle, nullptr, [&] { return to_c_string(action()); });
}

// A type of its own picks out the one slot that `lmrc_create` fills and `lmrc_create_error` reads.
// There is no handle yet to hold it.
struct CreateError : ErrorSlot {};

/// What is not a JSON object holds no options, but a text that is not JSON at all is not taken for none: it is most
/// likely options cut short.
Options parseOptions(const std::string &text) {
  Options options;
  if (trimSpace(text).empty()) return options;
  std::string fault;
  const auto json = Json::parse(text, &fault);
  if (!fault.empty()) throw Error(ErrorKind::ConfigInvalid, "the options are not JSON").causedBy(fault);
  // Leaving out empty texts keeps the rule of `Options` that no value is empty. An option set to
  // "" therefore counts as not given, and a preset can still apply.
  for (const auto &[key, value] : json.value_or(Json()).members())
    if (std::string written = value.text(); !written.empty()) options[key] = std::move(written);
  return options;
}

} // namespace

const char *lmrc_version(void) { return kVersionText; }

char *lmrc_schemes(void) {
  return orElse<char *>(nullptr, [] {
    std::string text;
    for (const std::string_view name : schemeNames()) text += (text.empty() ? "[" : ",") + jsonString(name);
    return to_c_string(text + "]");
  });
}

void lmrc_string_free(char *text) { std::free(text); }

lmrc_handle *lmrc_create(const char *scheme, const char *options_json) {
  // Returns before the slot is touched, so the create error stays as it was.
  if (!scheme || !*scheme) return nullptr;
  return orElse<lmrc_handle *>(nullptr, [&]() -> lmrc_handle * {
    ErrorSlot &createError = Util::immortal<CreateError>();
    try {
      const std::string name = incoming(scheme);
      auto handle = std::make_unique<lmrc_handle>(buildOperator(name, parseOptions(incoming(options_json))), name);
      // Cleared only once the handle exists. Until `release`, the `unique_ptr` would delete the
      // handle if anything threw; after it, the host owns the handle and returns it through
      // `lmrc_free`.
      createError.clear();
      return handle.release();
    } catch (...) {
      createError.set(currentErrorText());
      return nullptr;
    }
  });
}

const char *lmrc_create_error(void) {
  return orElse<const char *>(nullptr, [] { return Util::immortal<CreateError>().lend(); });
}

// Null is fine. The handle's destructor stops the server and may wait for about a second.
void lmrc_free(lmrc_handle *handle) { const std::unique_ptr<lmrc_handle> owner(handle); }

const char *lmrc_last_error(lmrc_handle *handle) {
  // Does not go through `reporting`, which would clear the very text that is asked for.
  return handle ? orElse<const char *>(nullptr, [&] { return handle->lastError.lend(); }) : nullptr;
}

const char *lmrc_scheme(lmrc_handle *handle) { return handle ? handle->scheme.c_str() : nullptr; }

char *lmrc_list(lmrc_handle *handle, const char *path) {
  return textCall(handle, [&] { return listingText(*handle->storage, incoming(path)); });
}

char *lmrc_stat(lmrc_handle *handle, const char *path) {
  return textCall(handle, [&] { return statText(*handle->storage, incoming(path)); });
}

int64_t lmrc_read_range(lmrc_handle *handle, const char *path, uint64_t offset, uint64_t len, uint8_t *buf,
                        size_t buf_len) {
  // These two checks stand outside `reporting`, so they leave the last error unchanged. The second
  // keeps the copying below within `buf`, as the storage is asked for `len` bytes only.
  if (!buf || len > buf_len) return -1;
  return reporting<int64_t>(handle, -1, [&] {
    // Written as a subtraction because the sum could wrap. With `offset` at UINT64_MAX - 1, a
    // `len` of 1 passes and 2 is refused.
    if (len > UINT64_MAX - offset)
      throw std::range_error("range overflow: offset=" + std::to_string(offset) + " len=" + std::to_string(len));
    uint8_t *end = buf;
    handle->storage->read(trim(incoming(path), '/'), {offset, len}, [&](std::string_view bytes) {
      std::memcpy(end, bytes.data(), bytes.size());
      end += bytes.size();
      return true;
    });
    // Less than `len` when the file ends early, so a short count is no failure.
    return end - buf;
  });
}

char *lmrc_presign_read(lmrc_handle *handle, const char *path, uint64_t expire_secs) {
  constexpr uint64_t kDefaultExpiry = 3600;
  return textCall(handle,
                  [&] { return handle->storage->presign(incoming(path), expire_secs ? expire_secs : kDefaultExpiry); });
}

char *lmrc_serve_start(lmrc_handle *handle) {
  return textCall(handle, [&] {
    // The lock makes two calls at once share one server; a later call gets the running server's
    // address.
    const std::lock_guard lock(handle->serverMutex);
    if (!handle->server) handle->server.emplace(handle->storage);
    return handle->server->baseUrl();
  });
}

void lmrc_serve_stop(lmrc_handle *handle) {
  if (!handle) return;
  const std::lock_guard lock(handle->serverMutex);
  handle->server.reset();
}

char *lmrc_url_for(lmrc_handle *handle, const char *path) {
  return textCall(handle, [&] {
    // Held until the URL is built, so that `lmrc_serve_stop` cannot remove the server after the
    // check.
    const std::lock_guard lock(handle->serverMutex);
    if (!handle->server) throw std::runtime_error("serve not started");
    const std::string wanted = incoming(path);
    // A player would resolve it before asking, and the server refuses it anyway.
    if (const auto segments = split(wanted, '/'); std::ranges::find(segments, "..") != segments.end())
      throw std::invalid_argument("a path may not hold a \"..\" segment");
    return handle->server->baseUrl() + percentEncode(trimStart(wanted, '/'), "/");
  });
}
