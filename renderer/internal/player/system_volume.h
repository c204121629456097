// The volume and mute of the computer's own output, set through pactl.
#pragma once

#include "common/context.h"
#include "common/error.h"

#include <functional>
#include <vector>

namespace Renda::player {

using Command = std::vector<std::string>;

/// Runs a program from the search path, without input or output, and kills it at the limit. Success is status 0.
Error runCommand(const Command &command, Clock::duration limit);

/// The caller holds up all other commands meanwhile, hence the short limit.
inline std::function<Error(const Command &)> runMixer = [](const Command &command) {
  return runCommand(command, std::chrono::seconds(2));
};

Error SetSystemOutputVolume(int volume);
Error SetSystemMute(bool mute);

} // namespace Renda::player
