// The C interface as a host uses it, and a player's view of the range server.
#pragma once

#include "core/settings.h"
#include "lmrcloud.h"
#include "support/network.h"

#include <gmock/gmock.h>
#include <memory>

namespace Testing {

using Cloud::Options;

/// Takes a string that the library handed over.
std::optional<std::string> taken(char *text);
/// `options` with `more` on top; an empty value takes an option away.
Options with(Options options, const Options &more);
/// Why `lmrc_create` fails; empty when it succeeds.
std::string createError(const std::string &scheme, const Options &options);

/// A call that fails gives "error: " and the last error.
class Handle {
public:
  Handle(const std::string &scheme, const Options &options);

  lmrc_handle *get() const { return handle_.get(); }
  void free() { handle_.reset(); }

  std::string list(const std::string &path) const { return result(lmrc_list(get(), path.c_str())); }
  std::string stat(const std::string &path) const { return result(lmrc_stat(get(), path.c_str())); }
  std::string read(const std::string &path, uint64_t offset, size_t length) const;
  std::string presign(const std::string &path, uint64_t seconds = 0) const;
  /// Starts the server if need be.
  std::string urlFor(const std::string &path) const;
  /// The names in a listing, a folder's with "/" after it and a file's with ":" and its size.
  std::vector<std::string> items(const std::string &path) const;

private:
  std::string result(char *text) const;

  std::unique_ptr<lmrc_handle, decltype(&lmrc_free)> handle_;
};

/// Matches the result of a failed call.
inline auto failsWith(const std::string &kind) { return testing::StartsWith("error: " + kind + " ("); }

/// Connects to the URL's port and sends a request for its path. `headers` are whole lines.
Util::UniqueFd startRequest(const std::string &url, const std::string &headers = "", const std::string &method = "GET");

struct Answer {
  /// Such as "200 OK"; empty when nothing came.
  std::string status;
  std::string head, body;
};
/// Reads until the server closes.
Answer answerOn(const Util::UniqueFd &socket);
inline Answer fetch(const std::string &url, const std::string &headers = "", const std::string &method = "GET") {
  return answerOn(startRequest(url, headers, method));
}

/// Waits until no thread reads or stats for the range server, and their slots are free.
[[nodiscard]] bool workersEnd();

} // namespace Testing
