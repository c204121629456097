/*
 * Turns an "s3+" URL into a plain one without credentials and, given a method, signs the request
 * with HMAC-SHA1 and puts the result in two client headers.
 */
#include "net/s3.h"

#include "base/digest.h"
#include "base/encode.h"
#include "base/log.h"
#include "base/timing.h"
#include "net/downloader.h"

namespace HTTP {
namespace {

constexpr std::string_view kPrefix = "s3+";

void logFailure(const Secure::HmacSha1 &mac) {
  constexpr const char *kCalls[] = {"setup", "hmac_starts", "hmac_update", "hmac_finish"};
  if (mac.reached == Secure::HmacSha1::Lookup)
    VESK_LOG(Fail, "error s3 MBEDTLS_MD_SHA1 unavailable");
  else
    VESK_LOG(Fail, "error s3 mbedtls_md_%s error %d", kCalls[mac.reached - Secure::HmacSha1::Setup], mac.error);
}

} // namespace

URL injectHeaders(const URL &url, const std::string &method, Downloader &client) {
  // "s3+https" becomes "https"; a bare "s3+" is left alone.
  if (!url.protocol.starts_with(kPrefix) || url.protocol == kPrefix) return url;
  URL plain = url;
  plain.protocol.erase(0, kPrefix.size());
  plain.user = plain.pass = "";
  if (method.empty()) return plain;

  const std::string date = Util::getDateString();
  // The date signed must be the one sent. The key comes from `url`, because `plain` has lost it.
  const auto mac = Secure::rawHmacSha1(method + "\n\n\n" + date + "\n" + plain.getRequestTarget(), url.pass);
  // A failed signature still gives the plain URL, but sets no headers.
  if (!mac) {
    logFailure(mac);
    return plain;
  }
  client.setHeader("Date", date);
  client.setHeader("Authorization", "AWS " + url.user + ":" + Encodings::Base64::encode(mac.digest));
  return plain;
}

} // namespace HTTP
