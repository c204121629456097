// Turns the target of a push or a recording into a connection to write media to.
#pragma once

#include "net/socket.h"

#include <string>

namespace Util {

/// Opens `connection` on a local file (which it locks), on the input of the writer program registered for the
/// target's scheme, or on a chunked HTTP PUT. An upload that is still open on it is finished first.
bool externalWriter(const std::string &target, Socket::Connection &connection, bool append = false);

/// Ends the chunked body on `connection`, waits up to 5 s for the reply and closes. True when the server accepted the
/// upload. `nextTarget` is only for the log.
bool finishUpload(Socket::Connection &connection, const std::string &nextTarget = "closing");

} // namespace Util
