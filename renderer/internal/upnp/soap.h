// The SOAP envelope around control requests, answers and faults.
#pragma once

#include "httpserver/message.h"

namespace Renda::upnp {

using httpserver::Request;
using httpserver::Response;

inline constexpr size_t maxSOAPBodyBytes = 1 << 20;

struct Fault {
  int code;
  std::string_view description;
};

inline constexpr Fault kInvalidAction{401, "Invalid Action"};
inline constexpr Fault kInvalidArgs{402, "Invalid Args"};
inline constexpr Fault kActionFailed{501, "Action Failed"};
inline constexpr Fault kTransitionNotAvailable{701, "Transition not available"};
inline constexpr Fault kInvalidConnection{706, "Invalid connection reference"};
inline constexpr Fault kSeekModeNotSupported{710, "Seek mode not supported"};
inline constexpr Fault kIllegalSeekTarget{711, "Illegal seek target"};
inline constexpr Fault kSessionInUse{712, "Session in use"};
inline constexpr Fault kNoContentSelected{714, "No content selected"};

/// The action's name in a SOAPACTION header. The service type before it is not looked at.
std::string_view ParseSOAPAction(std::string_view header);
/// Nothing when the request is no POST or its body is unusable; it has been answered then.
std::optional<std::string_view> ReadSOAPBody(Response &w, const Request &r);
/// `inner` is XML, and goes in as it is.
void WriteSOAPResponse(Response &w, std::string_view serviceType, std::string_view name, std::string_view inner);
void WriteSOAPError(Response &w, const Fault &fault);

} // namespace Renda::upnp
