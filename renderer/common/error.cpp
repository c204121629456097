#include "common/error.h"

#include <cerrno>
#include <system_error>

namespace Renda {

Error systemError() { return Error(std::generic_category().message(errno)); }

} // namespace Renda
