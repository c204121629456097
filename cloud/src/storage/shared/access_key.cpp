#include "storage/shared/access_key.h"

#include "util/text.h"
#include "util/timestamps.h"

namespace Cloud {

std::optional<AccessKey> ifComplete(AccessKey key) {
  return key.id.empty() || key.secret.empty() ? std::nullopt : std::optional(std::move(key));
}

std::optional<AccessKey> keyInSettings(const Settings &settings, const KeyNames &names) {
  return ifComplete({settings.text(names[0]), settings.text(names[1]), settings.text(names[2])});
}

std::optional<AccessKey> keyInEnvironment(const KeyNames &names) {
  return ifComplete({environment(names[0]), environment(names[1]), environment(names[2])});
}

KeyCache::Lease leaseUntil(AccessKey key, const std::string &expiration) {
  const auto end = parseIsoTime(expiration);
  if (!end || !ifComplete(key)) throw Error(ErrorKind::Unexpected, "the temporary key is incomplete");
  return {std::move(key), std::chrono::seconds(*end - std::time(nullptr))};
}

} // namespace Cloud
