/*
 * Builds storage errors step by step and renders them as one line of text. The chained setters
 * fill in a temporary Error, and text() later joins the parts that are present. Addresses are
 * stripped at that last step only, so the fields themselves keep what they were given.
 */
#include "core/error.h"

#include <algorithm>
#include <system_error>

namespace Cloud {

namespace {

std::string withoutCredentials(std::string_view address) {
  // A password may hold any character unescaped, so all before the last "@" goes.
  const size_t query = address.find_first_of("?#"), at = address.rfind('@');
  // An "@" behind a "?" or "#" may end a password or belong to the query, so nothing is kept:
  // "u:p?x@host" gives "". Otherwise "u:p@host/f?k=1" gives "host/f".
  if (at != address.npos && at > query) return "";
  // Without an "@", npos + 1 wraps to 0 and the address is kept from its start.
  return std::string(address.substr(0, query).substr(at + 1));
}

std::string withCleanUrls(std::string_view text) {
  std::string clean;
  for (size_t mark; (mark = text.find("://")) != text.npos;) {
    // An address runs to the next blank, line break or quote, or to the end of the text. The
    // search then resumes behind it.
    const size_t start = mark + 3, end = std::min(text.find_first_of(" \t\r\n\"", start), text.size());
    (clean += text.substr(0, start)) += withoutCredentials(text.substr(start, end - start));
    text.remove_prefix(end);
  }
  return clean += text;
}

/// An endpoint may lack its scheme or be malformed, so it is taken as one address whatever it holds.
std::string cleanEndpoint(std::string_view text) {
  // A "://" counts as the end of a scheme only if no "@" comes before it; "u:p@host" is cleaned
  // from its first character and gives "host".
  const size_t mark = text.find("://"), start = mark < text.find('@') ? mark + 3 : 0;
  return std::string(text.substr(0, start)) + withoutCredentials(text.substr(start));
}

ErrorKind kindOfErrno(int number) {
  switch (number) {
  case ENOENT: return ErrorKind::NotFound;
  case EACCES:
  case EPERM: return ErrorKind::PermissionDenied;
  case EISDIR: return ErrorKind::IsADirectory;
  case ENOTDIR: return ErrorKind::NotADirectory;
  default: return ErrorKind::Unexpected;
  }
}

} // namespace

std::string_view nameOf(ErrorKind kind) {
  // Indexed by the value of the kind, so the names must keep the order of ErrorKind, and a new
  // kind needs its name at the same position.
  constexpr std::string_view kNames[] = {"Unexpected",       "Unsupported",  "ConfigInvalid",     "NotFound",
                                         "PermissionDenied", "IsADirectory", "NotADirectory",     "AlreadyExists",
                                         "RateLimited",      "IsSameFile",   "ConditionNotMatch", "RangeNotSatisfied",
                                         "Conflict"};
  return kNames[static_cast<size_t>(kind)];
}

Error &&Error::with(std::string key, std::string value) && {
  context.emplace_back(std::move(key), std::move(value));
  return std::move(*this);
}

Error &&Error::causedBy(std::string text) && {
  source = std::move(text);
  return std::move(*this);
}

Error &&Error::temporarily() && {
  temporary = true;
  return std::move(*this);
}

std::string Error::text() const {
  std::string text = std::string(nameOf(kind)) + (temporary ? " (temporary) at " : " (permanent) at ") + operation;
  // The first pair takes this lead and leaves ", " for those that follow.
  const char *lead = ", context: { ";
  for (const auto &[key, value] : context)
    text += std::exchange(lead, ", ") + key + ": " +
            (key.ends_with("endpoint") ? cleanEndpoint(value) : withCleanUrls(value));
  if (!context.empty()) text += " }";
  if (!message.empty()) text += " => " + withCleanUrls(message);
  if (!source.empty()) text += ", source: " + withCleanUrls(source);
  return text;
}

std::string osErrorText(int number) {
  return std::generic_category().message(number) + " (os error " + std::to_string(number) + ")";
}

Error osError(int number, std::string message) {
  return Error(kindOfErrno(number), std::move(message)).causedBy(osErrorText(number));
}

Error cancelledError() { return {ErrorKind::Unexpected, "cancelled"}; }

} // namespace Cloud
