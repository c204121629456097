// The little XML that the renderer reads and writes.
#pragma once

#include <string>
#include <string_view>

namespace Renda::upnp {

/// The trimmed text directly inside the first element whose local name is `tag`. Empty without such an element, or
/// when the XML up to its end is malformed, nested absurdly deep or has a document type (and so could define entities).
std::string XMLText(std::string_view body, std::string_view tag);

/// The document as it came, with the secrets hidden of each URL that a parser reads in it, however the XML writes it,
/// also in the text of an element that is XML itself. Where it stops being well-formed, the rest is left out.
std::string redactedXML(std::string_view body);

std::string escaped(std::string_view text);
/// "<name>text</name>", with the text escaped.
std::string element(std::string_view name, std::string_view text);

} // namespace Renda::upnp
