// Message digests and HMAC, for request signatures. Results are raw bytes.
#pragma once

#include <string>
#include <string_view>

namespace Cloud {

enum class Hash { Md5, Sha1, Sha256, Sha512 };

std::string digest(Hash hash, std::string_view message);
std::string hmac(Hash hash, std::string_view key, std::string_view message);

/// Takes the same time wherever texts of equal length differ.
bool equalInConstantTime(std::string_view a, std::string_view b);

} // namespace Cloud
