// The HTTP transport that all services of all handles share.
#pragma once

#include "core/service.h"
#include "transport/url.h"
#include "util/json.h"
#include "util/timeouts.h"
#include "util/xml.h"

#include <map>

namespace Cloud {

class Transfer;

/// No service says more of a failure.
inline constexpr size_t kMaxFaultSize = 64 << 10;

/// Names are in lower case, which also puts them in the order that signatures need.
using Headers = std::map<std::string, std::string>;

struct HttpRequest {
  std::string method = "GET";
  Url url;
  Headers headers;
  std::string body;
  /// For a cloud machine's metadata service, which answers at once or is not there: no proxy, and a short time limit.
  bool linkLocal = false;
};

/// A response whose head has arrived. Dropping it abandons the rest of the body.
class HttpResponse {
public:
  HttpResponse(const HttpRequest &request, const Stop &stop);
  HttpResponse(HttpResponse &&) noexcept;
  HttpResponse &operator=(HttpResponse &&) noexcept;
  ~HttpResponse();

  int status() const { return status_; }
  bool ok() const { return status_ >= 200 && status_ < 300; }
  /// By its lower-case name; empty when absent.
  std::string header(const std::string &name) const;
  /// Where the answer came from, after redirects.
  const Url &url() const { return url_; }

  /// The next bytes of the body, as `ByteStream::next`.
  std::string_view next();
  /// The whole body, kept for further calls.
  const std::string &text();
  /// At most `limit` bytes from the start of the body, for an answer whose start tells all that is wanted of it, such
  /// as an error. They must come within the `call` limit too, but hold nothing of what answers read whole may.
  std::string textStart(size_t limit);
  /// These throw `error()` unless `ok()`, and Unexpected for a body of another form.
  Json json();
  Xml xml(std::string_view topElement);
  /// Reads the XML body as it arrives, as `XmlReader` does, until `visit` returns false.
  void eachXml(std::string topElement, std::vector<std::string> containers,
               const std::function<bool(const Xml &)> &visit);

  /// Of the kind that the status stands for. `detail` is what the service says went wrong; the tokens in the
  /// request's headers are blanked in it.
  Error error(std::string detail = "") const;

private:
  std::unique_ptr<Transfer> transfer_;
  Url url_;
  std::vector<std::string> credentials_;
  int status_ = 0;
  Headers headers_;
  /// The whole body, once it has been read; shared with what is read from it.
  std::shared_ptr<const std::string> text_;
};

/// Throws when no answer comes; any status is an answer. Follows redirects, but takes neither credentials nor the body
/// of a POST to another host: only the headers that describe the request go there.
HttpResponse send(HttpRequest request, const Stop &stop);

/// A POST of application/x-www-form-urlencoded fields.
HttpRequest formRequest(Url url, const Pairs &fields);
/// "name:value" and a line feed for each header whose name has the prefix, as signatures cover them.
std::string headerLines(const Headers &headers, std::string_view prefix = "");
/// The value of an Authorization header.
std::string basicAuthorization(const std::string &user, const std::string &password);

/// For tests of services with fixed addresses: requests for `origin` ("https://host") go to `standIn`
/// ("http://127.0.0.1:port") from now on, with their Host header unchanged.
void divertOrigin(const std::string &origin, const std::string &standIn);

} // namespace Cloud
