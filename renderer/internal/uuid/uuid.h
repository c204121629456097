// The device's identity (its UDN), kept in a one-line file so that controllers recognise it after a restart.
#pragma once

#include "common/error.h"

#include <optional>

namespace Renda::uuid {

/// "uuid:" and the canonical lower-case form, from a UUID that is dashed, enclosed, a URN or bare digits.
std::optional<std::string> normalize(std::string_view bytes);

/// The UDN in the file. A file that is missing or unusable is replaced, in one step, by one with a random UDN.
Result<std::string> LoadOrCreate(const std::string &path);

} // namespace Renda::uuid
