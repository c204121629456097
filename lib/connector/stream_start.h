// Starting a stream's input as a thread, and a push as a child program.
#pragma once

#include "base/json.h"
#include "connector/stream_state.h"

#include <deque>
#include <map>
#include <sys/types.h>

namespace Util {

/// Makes sure that the stream has a running input; returns at once when it has. Otherwise the input that fits `source`
/// is started; without a source, a trigger or the stream's configuration supplies one. Waits up to a minute for a state
/// of transition to pass and as long again for the new input; a stop ends either wait.
///
/// A `provider` brings the media itself. `overrides` holds option values for the input and the switches "throughboot",
/// "alwaysStart" and "dontWaitForStream". The unnamed flag has no effect, and a started input's `pid` is given as 0.
bool startInput(std::string streamName, std::string source = "", bool = true, bool provider = false,
                const std::map<std::string, std::string> &overrides = {}, pid_t *pid = nullptr);

/// The capabilities of the input whose name prefix or source pattern fits best; null, after a log line, without one.
JSON::Value getInputBySource(const std::string &source, bool provider = false);

/// Appends the command-line words for those of a connector's options that have a value in `overrides` or `config`.
void optionsToArguments(const JSON::Value &config, const JSON::Value &capabilities, std::deque<std::string> &words,
                        const std::map<std::string, std::string> &overrides = {});

/// Starts the output program that can write `target`, which is left as the program received it. A negative level
/// stands for the server's own. Returns the process id, or 0 after a log line.
pid_t startPush(const std::string &streamName, std::string &target, int debugLevel = -1);

} // namespace Util
