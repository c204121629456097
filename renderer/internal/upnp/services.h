// The names and addresses of the device and its three services.
#pragma once

#include <string>

namespace Renda::upnp {

inline constexpr const char *kDeviceType = "urn:schemas-upnp-org:device:MediaRenderer:1";
inline constexpr const char *kDescriptionPath = "/device.xml";

// `name` goes into the URNs and `pathName` into the URLs, so `kAVTransport` has the control path
// `/upnp/control/avtransport`. The device description advertises these strings.
struct Service {
  const char *name;
  const char *pathName;

  // Also the XML namespace of the service's SOAP answers, so a change here alters the description
  // and the answers together.
  std::string type() const { return std::string("urn:schemas-upnp-org:service:") + name + ":1"; }
  std::string id() const { return std::string("urn:upnp-org:serviceId:") + name; }
  std::string scpdPath() const { return std::string("/upnp/service/") + pathName + ".xml"; }
  std::string controlPath() const { return std::string("/upnp/control/") + pathName; }
  std::string eventPath() const { return std::string("/upnp/event/") + pathName; }
};

inline constexpr Service kAVTransport{"AVTransport", "avtransport"};
inline constexpr Service kRenderingControl{"RenderingControl", "renderingcontrol"};
inline constexpr Service kConnectionManager{"ConnectionManager", "connectionmanager"};

} // namespace Renda::upnp
