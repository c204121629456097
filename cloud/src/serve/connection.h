// One player's connection, from its request to the start of the body. It carries one request.
#pragma once

#include "base/unique_fd.h"
#include "serve/site.h"

namespace Cloud {

/// On the runtime's thread; returns at once, and the connection goes on by itself.
void serve_connection(std::shared_ptr<Site> site, Util::UniqueFd socket);

} // namespace Cloud
