/*
 * Signs requests in a header or in a URL's query; both ways share signatureOf and differ in what
 * stands for the time and the subject.
 */
#include "storage/shared/sigv2.h"

#include "util/digest.h"
#include "util/encoding.h"
#include "util/timestamps.h"

namespace Cloud {

namespace {

std::string signatureOf(const std::string &method, const std::string &time, const std::string &subject,
                        const AccessKey &key) {
  // The empty lines stand for the Content-MD5 and Content-Type, which are not sent.
  return Base64::encode(hmac(Hash::Sha1, key.secret, method + "\n\n\n" + time + "\n" + subject));
}

} // namespace

void SigV2::sign(HttpRequest &request, const std::string &resource, const AccessKey &key) const {
  Headers &headers = request.headers;
  const std::string time = headers["date"] = httpTime(std::time(nullptr));
  // Has to be set before headerLines gathers the prefixed headers, or the token would go unsigned.
  if (!key.token.empty()) headers[headerPrefix + "security-token"] = key.token;
  const std::string subject = headerLines(headers, headerPrefix) + resource;
  headers["authorization"] = name + " " + key.id + ":" + signatureOf(request.method, time, subject, key);
}

Url SigV2::presign(Url url, const std::string &resource, const AccessKey &key, std::time_t expiry) const {
  // The signed resource carries the token unencoded, as in "/b/k?security-token=T", while the URL
  // gets it through addQuery.
  const std::string time = std::to_string(expiry), token = key.token.empty() ? "" : "?security-token=" + key.token;
  url.addQuery(
      {{idParameter, key.id}, {"Expires", time}, {"Signature", signatureOf("GET", time, resource + token, key)}});
  if (!key.token.empty()) url.addQuery({{"security-token", key.token}});
  return url;
}

} // namespace Cloud
