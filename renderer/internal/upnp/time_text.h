// Positions as UPnP writes them: hours, minutes and seconds between colons.
#pragma once

#include "common/error.h"

namespace Renda::upnp {

/// Fractions are cut, and a negative time is zero.
std::string durationToTime(double seconds);
/// The seconds may have a fraction. A time beyond what a player can count is an error.
Result<double> timeToSeconds(std::string_view t);

} // namespace Renda::upnp
