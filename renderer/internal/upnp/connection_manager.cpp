#include "upnp/control.h"
#include "upnp/handlers.h"

namespace Renda::upnp {
namespace {

constexpr const char *kSinkTypes[] = {
    "video/mp4", "video/mpeg", "video/x-ms-wmv",        "video/x-ms-avi",
    "video/mkv", "audio/mpeg", "application/x-mpegurl", "application/vnd.apple.mpegurl"};
constexpr const char *kDlnaFeatures =
    "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000";

void GetProtocolInfo(const Call &call) {
  std::string sink = "http-get:*:*:*,http-get:*:video/*:*";
  for (const char *type : kSinkTypes) sink.append(",http-get:*:").append(type).append(":").append(kDlnaFeatures);
  call.answer(elements({{"Source", ""}, {"Sink", sink}}));
}

void GetCurrentConnectionIDs(const Call &call) { call.answer(element("ConnectionIDs", "0")); }

void GetCurrentConnectionInfo(const Call &call) {
  if (call.argument("ConnectionID") != "0") return call.fail(kInvalidConnection);
  call.answer(elements({{"RcsID", "0"},
                        {"AVTransportID", "0"},
                        {"ProtocolInfo", "http-get:*:video/mp4:*"},
                        {"PeerConnectionManager", ""},
                        {"PeerConnectionID", "-1"},
                        {"Direction", "Input"},
                        {"Status", "OK"}},
                       "\n"));
}

constexpr ControlAction kActions[] = {{"GetProtocolInfo", GetProtocolInfo},
                                      {"GetCurrentConnectionIDs", GetCurrentConnectionIDs},
                                      {"GetCurrentConnectionInfo", GetCurrentConnectionInfo}};

} // namespace

httpserver::Handler ConnectionManagerHandler(state::PlayerState &st) {
  return controlHandler({.service = kConnectionManager, .actions = kActions, .logName = "cm"}, st, {});
}

} // namespace Renda::upnp
