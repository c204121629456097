// Writes the pages that a host must publish before it starts a connector. They stay until they are written again.
#pragma once

#include "base/json.h"

namespace Util {

/// The global settings, with their default values except where `settings` has a member of that name.
bool publishGlobalConfig(const JSON::Value &settings = {});

/// A page that `KXSCShmReader` reads, such as the capabilities or the protocols.
bool publishPacked(const std::string &pageName, const JSON::Value &value);

} // namespace Util
