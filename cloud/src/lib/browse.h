// The JSON texts in which a host is shown folders and files.
#pragma once

#include "core/operator.h"

namespace Cloud {

/// The first 1000 entries in the storage's order, then sorted: folders first, and by lower-case name.
std::string listingText(const Operator &storage, std::string_view path);
std::string statText(const Operator &storage, std::string_view path);

} // namespace Cloud
