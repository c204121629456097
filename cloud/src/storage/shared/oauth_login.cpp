/*
 * Checks the token options and hands out access tokens. next gives out the configured token once,
 * then trades the refresh token for new ones, keeping any replacement for the following call.
 * LateStop shields that exchange from an early stop.
 */
#include "storage/shared/oauth_login.h"

#include "base/stoppable_sleep.h"
#include "util/or_else.h"

#include <thread>

namespace Cloud {

namespace {

/// Passes a stop on only after a while.
class LateStop {
public:
  LateStop(const Stop &stop, Duration delay) : delay_(delay), onStop_(stop, [this] { startTimer(); }) {}

  Stop token() const { return late_.get_token(); }

private:
  void startTimer() {
    ignoringFailure([this] { timer_ = std::jthread([this](const Stop &done) { countDown(done); }); });
    // If no thread could be started, the stop goes through at once, as it would otherwise be lost.
    if (!timer_.joinable()) late_.request_stop();
  }

  void countDown(const Stop &done) {
    Util::sleepUntil(Clock::now() + delay_, done);
    late_.request_stop();
  }

  const Duration delay_;
  std::stop_source late_;
  std::jthread timer_;
  // Declared last, so that a stop already requested finds late_ and timer_ built, and destroyed
  // first, so that no callback can touch them afterwards. Then timer_ ends its thread while late_
  // still exists.
  std::stop_callback<std::function<void()>> onStop_;
};

} // namespace

void requireOneToken(const Settings &settings, const std::string &cannot) {
  if (!settings.has("refresh_token")) {
    settings.require("access_token", "access_token or refresh_token must be set");
    return;
  }
  if (settings.has("access_token"))
    throw configError("access_token and refresh_token " + cannot + " be set at the same time");
  settings.require("client_id", "client_id must be set when refresh_token is set");
}

void requireClientSecret(const Settings &settings) {
  if (settings.has("refresh_token"))
    settings.require("client_secret", "client_secret must be set when refresh_token is set");
}

OauthLogin::OauthLogin(const Settings &settings, std::string_view tokenUrl, Encoder encode)
    : tokenUrl_(Url::parse(tokenUrl).value()), encode_(encode), clientId_(settings.text("client_id")),
      clientSecret_(settings.text("client_secret")), accessToken_(settings.text("access_token")),
      refreshToken_(settings.text("refresh_token")) {}

AccessToken OauthLogin::next(const Stop &stop) {
  if (refreshToken_.empty() || clientId_.empty()) return {accessToken_};
  // The exchange empties the member, so the next call goes on to the refresh token.
  if (!accessToken_.empty()) return {std::exchange(accessToken_, "")};

  Pairs fields{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken_}, {"client_id", clientId_}};
  if (!clientSecret_.empty()) fields.emplace_back("client_secret", clientSecret_);
  // The answer may hold the only refresh token that still works, so a player that seeks must not cut it off.
  const LateStop patient(stop, timeouts().tokenGrace);
  const TokenGrant grant = requestToken(encode_(tokenUrl_, fields), patient.token(), refreshToken_);
  // From here on only the new token is sent; the server may have voided the old one.
  if (!grant.refreshToken.empty()) refreshToken_ = grant.refreshToken;
  return grant.access;
}

} // namespace Cloud
