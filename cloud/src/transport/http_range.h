// Reads a byte range over HTTP, and makes sure that what comes back is that range.
#pragma once

#include "transport/http.h"

namespace Cloud {

/// Sends the request for the file with the given value as its Range header. It may throw the service's own error for
/// a failed response; RangeNotSatisfied then counts as the end of the file.
using RangeFetcher = std::function<HttpResponse(const std::string &rangeHeader)>;

/// One request, unless the server sends less than it could. `fetch` is kept for that, so it captures by value.
std::unique_ptr<ByteStream> readHttpRange(ByteRange range, RangeFetcher fetch);

/// The size of the whole file, by Content-Range or else Content-Length.
std::optional<uint64_t> fileSizeOf(const HttpResponse &response);

} // namespace Cloud
