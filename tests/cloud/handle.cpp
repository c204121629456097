#include "cloud/handle.h"

#include "serve/slots.h"
#include "transport/url.h"
#include "util/encoding.h"
#include "util/json.h"

/// ThreadSanitizer cannot see how OpenSSL orders its clean-up at exit after that of a detached thread.
extern "C" const char *__tsan_default_suppressions() { return "called_from_lib:libcrypto.so"; }

namespace Testing {

namespace {

lmrc_handle *create(const std::string &scheme, const Options &options) {
  std::string members;
  for (const auto &[key, value] : options)
    members += (members.empty() ? "" : ",") + Cloud::jsonString(key) + ":" + Cloud::jsonString(value);
  return lmrc_create(scheme.c_str(), ("{" + members + "}").c_str());
}

} // namespace

std::optional<std::string> taken(char *text) {
  const std::unique_ptr<char, decltype(&lmrc_string_free)> owner(text, lmrc_string_free);
  return text ? std::optional<std::string>(text) : std::nullopt;
}

Options with(Options options, const Options &more) {
  for (const auto &[key, value] : more) options[key] = value;
  return options;
}

std::string createError(const std::string &scheme, const Options &options) {
  lmrc_free(create(scheme, options));
  const char *error = lmrc_create_error();
  return error ? error : "";
}

Handle::Handle(const std::string &scheme, const Options &options) : handle_(create(scheme, options), lmrc_free) {
  if (!handle_) throw std::runtime_error(lmrc_create_error());
}

std::string Handle::result(char *text) const {
  return text ? *taken(text) : "error: " + std::string(lmrc_last_error(get()));
}

std::string Handle::read(const std::string &path, uint64_t offset, size_t length) const {
  std::string bytes(length, '\0');
  const int64_t count =
      lmrc_read_range(get(), path.c_str(), offset, length, reinterpret_cast<uint8_t *>(bytes.data()), length);
  return count < 0 ? result(nullptr) : bytes.substr(0, count);
}

std::string Handle::presign(const std::string &path, uint64_t seconds) const {
  return result(lmrc_presign_read(get(), path.c_str(), seconds));
}

std::string Handle::urlFor(const std::string &path) const {
  taken(lmrc_serve_start(get()));
  return result(lmrc_url_for(get(), path.c_str()));
}

std::vector<std::string> Handle::items(const std::string &path) const {
  const std::string text = list(path);
  const auto listing = Cloud::Json::parse(text);
  if (!listing) return {text};
  std::vector<std::string> items;
  listing->each([&](const Cloud::Json &item) {
    items.push_back(item["name"].text() + (item["dir"].isTrue() ? "/" : ":" + item["size"].text()));
    return true;
  });
  return items;
}

Util::UniqueFd startRequest(const std::string &url, const std::string &headers, const std::string &method) {
  const size_t pathAt = url.find('/', url.find("//") + 2);
  Util::UniqueFd socket = connectTo(Cloud::Url::parse(url.substr(0, pathAt)).value().port);
  sendAll(socket.get(), method + " " + url.substr(pathAt) + " HTTP/1.1\r\n" + headers + "\r\n");
  return socket;
}

Answer answerOn(const Util::UniqueFd &socket) {
  const std::string bytes = receiveUntil(socket.get());
  const size_t end = bytes.find("\r\n\r\n");
  if (end == bytes.npos) return {};
  return {bytes.substr(9, bytes.find('\r') - 9), bytes.substr(0, end + 4), bytes.substr(end + 4)};
}

bool workersEnd() {
  return waitUntil([] { return Cloud::Slots::takenInProcess() == 0; });
}

} // namespace Testing
