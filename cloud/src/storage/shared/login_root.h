// The `root` setting of a server that puts its users in a folder of their own.
#pragma once

#include "core/settings.h"

namespace Cloud {

/// What stands before a path: empty for the login folder, otherwise the root and "/". A root that does not begin with
/// "/" lies inside the login folder.
inline std::string loginRoot(const Settings &settings) {
  const std::string root = settings.text("root");
  return root.empty() || root.ends_with('/') ? root : root + "/";
}

} // namespace Cloud
