// Reads WebDAV's answer to PROPFIND (RFC 4918).
#pragma once

#include "core/service.h"
#include "transport/url.h"
#include "util/xml.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Cloud {

struct DavResource {
  /// The origin of the server that the href names; empty when it names no path of an HTTP server.
  std::string origin;
  /// In the form of `canonicalPath`; without an origin, the href as it stands.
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
/// The last `count` segments of a path in that form, with the "/" before them; empty for none.
std::string_view lastSegments(std::string_view path, size_t count);

/// The resource that a response describes; nothing for another element, or when it has no href or the server could
/// not describe it. The href is read as a reference from `answered`, but "#" and "?" count as part of a name: some
/// servers leave them unescaped.
std::optional<DavResource> describedResource(const Xml &response, const Url &answered);

/// Hands on what lies directly in the folder that a PROPFIND of depth 1 asked for, as the answer's resources come.
///
/// A server may name itself otherwise than the URL that reached it (by another host name, or behind a proxy by
/// another scheme, host and port): the href by which it names the folder says how, and names of that origin are its
/// own, as are those of the origin that answered. Behind a proxy that knows the folder by another path, the folder is
/// the one that is the parent of the others.
class DavListing {
public:
  DavListing(const Url &answered, const EntrySink &sink);

  /// False once the sink has had enough.
  bool take(DavResource resource);
  /// After the last resource. Throws where the path names a file, or where the answer names resources and none of
  /// them lies in the folder.
  void finish();

private:
  /// Hands the resource to the sink if it is the server's own and lies directly in `folder`; false if not.
  bool offer(const DavResource &resource, std::string_view folder);
  void leaveOut(const DavResource &resource);
  /// The folder that the server knows by another path, when it is the parent of the others.
  std::optional<DavResource> folderByAnotherPath() const;
  void hold(const DavResource &resource);
  /// The resource held at `index`.
  DavResource held(size_t index) const;
  /// Judges each resource held, and lets go of them.
  void judgeHeld(const std::function<void(const DavResource &)> &judge);

  /// A resource held, packed, for an answer may name a million of them before it names the folder: its path is
  /// `heldPaths_` up to `pathEnd`, and its origin one of `origins_`.
  struct Held {
    uint64_t size;
    uint32_t pathEnd;
    uint32_t origin : 31;
    uint32_t dir : 1;
  };

  const std::string answeredOrigin_, asked_;
  const EntrySink &sink_;
  /// The folder, as the server names it.
  std::optional<DavResource> self_;
  /// Those that cannot be judged before the folder has been named.
  std::deque<Held> held_;
  std::string heldPaths_;
  std::vector<std::string> origins_;
  std::unordered_map<std::string, uint32_t> originIndex_;
  /// What went to the sink, and what was named but does not lie in the folder, with the first of that for the error
  /// that none does.
  size_t handed_ = 0, leftOut_ = 0;
  std::string firstLeftOut_;
  bool enough_ = false;
};

} // namespace Cloud
