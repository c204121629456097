/*
 * Sends a token request and turns the answer into a grant, or into an error whose text has been
 * cleared of the caller's secret.
 */
#include "storage/shared/oauth.h"

#include "util/text.h"

#include <algorithm>

namespace Cloud {

namespace {

Error refusal(HttpResponse &response, const std::string &secret) {
  // A body that is not JSON becomes an empty value, so the loop below adds no detail.
  const Json answer = Json::parse(response.text()).value_or(Json());
  std::string detail;
  for (const char *key : {"error", "error_description", "code", "message"})
    if (answer[key]) detail += (detail.empty() ? "" : ": ") + answer[key].text();
  conceal(detail, secret);
  Error error = response.error(detail);
  // Whatever is wrong here, it says nothing about the file that the caller is after.
  if (!error.temporary)
    error.kind = response.status() >= 400 && answer ? ErrorKind::PermissionDenied : ErrorKind::Unexpected;
  return error;
}

} // namespace

TokenGrant requestToken(const HttpRequest &request, const Stop &stop, const std::string &secret) {
  constexpr uint64_t kUsualSeconds = 3600, kMaxSeconds = UINT32_MAX;
  HttpResponse response = send(request, stop);
  // Only a success is parsed here; a failure, like a success without an access token, goes to
  // refusal.
  const Json answer = response.ok() ? response.json() : Json();
  if (answer["access_token"].text().empty()) throw refusal(response, secret);
  // Without expires_in the token counts as good for 3600 seconds.
  const std::chrono::seconds lifetime(std::min(answer["expires_in"].number().value_or(kUsualSeconds), kMaxSeconds));
  return {{answer["access_token"].text(), lifetime}, answer["refresh_token"].text()};
}

} // namespace Cloud
