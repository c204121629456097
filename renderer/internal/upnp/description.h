// The documents from which a controller learns what the device is and what its services can do.
#pragma once

#include <string>

namespace Renda::upnp {

/// `base` is the advertised URL, without a slash at its end.
std::string DeviceDescriptionXML(const std::string &base, const std::string &deviceUUID);

std::string SCPDAVTransportXML();
std::string SCPDRenderingXML();
std::string SCPDConnectionManagerXML();

} // namespace Renda::upnp
