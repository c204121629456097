// Requests to S3-compatible stores, signed with signature version 2.
#pragma once

#include "net/url.h"

namespace HTTP {

class Downloader;

/// The URL to request for `url`, which is `url` itself unless its scheme starts with "s3+". Such a URL has the key id
/// and the secret as user and password; given a `method`, they sign the next request of `client`.
URL injectHeaders(const URL &url, const std::string &method, Downloader &client);

} // namespace HTTP
