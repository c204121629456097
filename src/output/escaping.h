// Makes a viewer's text harmless in the place where an answer puts it.
// Text of only letters, digits and "_.-" comes out unchanged.
#pragma once

#include "base/json.h"

namespace Vesk {

/// For a query value or a cookie.
std::string escapedForUrl(std::string_view text);
/// For the text or a quoted attribute of HTML or XML.
std::string escapedForMarkup(std::string_view text);
/// For a script's string in either kind of quote, or its line comment; also inside HTML.
std::string escapedForScript(std::string_view text);
/// JSON text that cannot end the HTML element around it.
std::string inlineJson(const JSON::Value &value);

} // namespace Vesk
