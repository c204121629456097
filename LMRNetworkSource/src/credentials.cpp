#include "credentials.h"

#include "base/strings.h"

namespace lmr {

namespace {

constexpr size_t npos = std::string_view::npos;

/// Of the start of `text` that one authority could fill, with its delimiter. Passwords get typed with blanks and
/// quotes in them, so only both together, the end of a quotation, count as a delimiter.
size_t stretchLength(std::string_view text) {
  for (size_t at = 0; at < text.size(); ++at)
    if (text[at] == '/' || text[at] == '\n' || text.substr(at).starts_with("' ")) return at + 1;
  return text.size();
}

/// The first colon that is not the punctuation of a sentence.
size_t passwordColon(std::string_view text) {
  size_t colon = text.find(':');
  while (colon != npos && text.substr(colon).starts_with(": ")) colon = text.find(':', colon + 1);
  return colon;
}

void maskBasicAuthorization(std::string &text) {
  constexpr std::string_view kField = "uthorization: Basic ";
  for (size_t at = text.find(kField); at != npos; at = text.find(kField, at)) {
    at += kField.size();
    text.replace(at, text.find_first_of("\r\n", at) - at, Util::kMasked);
  }
}

} // namespace

std::string stripUserinfo(std::string_view uri) {
  const size_t scheme = uri.find("://");
  if (scheme == npos) return std::string(uri);
  const size_t authority = scheme + 3;
  const size_t at = uri.substr(0, uri.find('/', authority)).rfind('@');
  if (at == npos || at < authority) return std::string(uri);
  return std::string(uri.substr(0, authority)).append(uri.substr(at + 1));
}

std::string maskPasswords(std::string_view message) {
  std::string masked;
  while (!message.empty()) {
    const std::string_view stretch = message.substr(0, stretchLength(message));
    message.remove_prefix(stretch.size());
    const size_t colon = masked.ends_with("://") ? stretch.find(':') : passwordColon(stretch);
    const size_t at = stretch.rfind('@');
    if (at != npos && colon < at)
      masked.append(stretch.substr(0, colon + 1)).append(Util::kMasked).append(stretch.substr(at));
    else
      masked.append(stretch);
  }
  maskBasicAuthorization(masked);
  return masked;
}

} // namespace lmr
