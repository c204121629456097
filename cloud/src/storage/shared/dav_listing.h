// Reads WebDAV's answer to PROPFIND (RFC 4918).
#pragma once

#include "core/service.h"
#include "transport/url.h"
#include "util/xml.h"

#include <functional>
#include <optional>

namespace Cloud {

struct DavResource {
  /// Of the server that answered, in the form of `canonicalPath`.
  std::string path;
  bool dir = false;
  std::optional<uint64_t> size;
};

/// An encoded path with its "." and ".." segments resolved and each segment encoded again in one way, so that two
/// spellings of a path compare equal; "/" or "/" and the segments, without a slash at the end. An encoded "/" stays
/// part of its segment.
std::string canonicalPath(std::string_view encodedPath);
/// The decoded last segment of a path in that form.
std::string lastSegment(std::string_view path);
/// Whether `path` lies in `folder` and not deeper, both in that form.
bool liesDirectlyIn(std::string_view path, std::string_view folder);

/// Calls `visit` with each resource that the server could describe, of those that lie on the server that `answered`,
/// until it returns false. Each href is read as a reference from that URL, but "#" and "?" count as part of a name:
/// some servers leave them unescaped.
void eachResource(const Xml &multistatus, const Url &answered, const std::function<bool(const DavResource &)> &visit);

} // namespace Cloud
