// Keeps passwords out of the texts that people see.
#pragma once

#include <string>
#include <string_view>

namespace lmr {

/// The URI without user name and password.
std::string stripUserinfo(std::string_view uri);

/// A log message with "***" for the password of every "user:password@host", with a scheme or without, and for the
/// credentials of HTTP basic authorisation. Where the text is ambiguous it hides too much rather than too little.
std::string maskPasswords(std::string_view message);

} // namespace lmr
