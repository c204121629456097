// Signatures made with a private RSA key.
#pragma once

#include <string>
#include <string_view>

namespace Cloud {

/// PKCS #1 v1.5 over SHA-256, as raw bytes. Throws ConfigInvalid unless `pem` is an RSA key without a password.
std::string signWithRsa(const std::string &pem, std::string_view message);

} // namespace Cloud
