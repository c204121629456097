// What the accept loops need of the process's signal handling; the rest of it is part of `Util::Config`.
#pragma once

namespace Util {

/// Makes SIGINT, SIGTERM and SIGHUP stop every connector, and SIGPIPE harmless. Only the first call acts.
void installSignalHandlers();

/// Undoes `Config::setServerFD(fd)`, unless another listener has been named since.
void withdrawServerFD(int fd);

} // namespace Util
