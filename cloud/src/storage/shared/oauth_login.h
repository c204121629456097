// The options by which a user lets us into a drive: an access token, or a refresh token to get such tokens with.
#pragma once

#include "core/settings.h"
#include "storage/shared/oauth.h"

namespace Cloud {

inline constexpr Setting kAccessToken{"access_token", Setting::Secret}, kRefreshToken{"refresh_token", Setting::Secret},
    kClientId{"client_id"}, kClientSecret{"client_secret", Setting::Secret};

/// Throws `configError` unless exactly one token is given, a refresh token with its client's id. `cannot` is how the
/// scheme's message spells that word.
void requireOneToken(const Settings &settings, const std::string &cannot = "cannot");
void requireClientSecret(const Settings &settings);

class OauthLogin {
public:
  using Encoder = HttpRequest (*)(Url, const Pairs &fields);

  OauthLogin(const Settings &settings, std::string_view tokenUrl, Encoder encode = formRequest);

  /// The given access token first, and for ever if there is no way to another. For one caller at a time.
  AccessToken next(const Stop &stop);

private:
  const Url tokenUrl_;
  const Encoder encode_;
  const std::string clientId_, clientSecret_;
  std::string accessToken_, refreshToken_;
};

} // namespace Cloud
