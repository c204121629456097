// The texts with which the front starts the browser player.
#pragma once

#include "net/http_parser.h"

namespace Vesk {

/// Tells the player core, which follows it, where the server is.
std::string hostPreamble(const std::string &baseUrl);

/// Ends an embed script: puts the player where the script stands.
std::string embedStarter(const std::string &stream);

/// A page with nothing but the player, set up as the request's query says.
std::string streamPage(const std::string &stream, const std::string &baseUrl, const HTTP::Parser &request);

} // namespace Vesk
