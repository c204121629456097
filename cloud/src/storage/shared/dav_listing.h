// Reads WebDAV's answer to PROPFIND (RFC 4918).
#pragma once

#include "core/service.h"
#include "util/xml.h"

#include <optional>

namespace Cloud {

struct DavResource {
  /// Decoded, without scheme and host, and normalised as by `normalize_path`.
  std::string path;
  bool dir = false;
  std::optional<uint64_t> size;
};

/// The resources that the server could describe.
std::vector<DavResource> parseMultistatus(const Xml &multistatus);

} // namespace Cloud
