/*
 * Builds the device description and the three service descriptions as XML text. Constant tables
 * hold the actions and state variables of a service, and `scpd` walks one pair of them, first the
 * actions with their arguments, then the variables. The text goes through `Document`, whose stack
 * of open elements gives both the indentation and the end tags. The tables only describe: a new
 * row here does not make a service answer the action, because requests are matched against
 * separate `ControlAction` rows.
 */
#include "upnp/description.h"

#include "upnp/services.h"
#include "upnp/xml.h"

#include <span>
#include <vector>

namespace Renda::upnp {
namespace {

// `variable` has to name a row in the variable table of the same service, since it becomes the
// `relatedStateVariable`. Nothing checks this when the document is built.
struct Argument {
  const char *name;
  const char *direction;
  const char *variable;
};

// The list does not own its arguments. In the tables below they live as long as the table itself,
// but an `Action` built inside a function and returned would point at a dead array.
struct Action {
  const char *name;
  std::initializer_list<Argument> arguments;
};

// A row with only a name is a string without restrictions. Fields are filled by position, so a row
// with allowed values has to spell out its type too, even when that is "string".
struct Variable {
  const char *name;
  const char *type = "string";
  std::initializer_list<const char *> allowed;
};

// Shared by the transport and rendering tables, where it is the first argument of each action. The
// connection actions do not take it.
constexpr Argument kInstance{"InstanceID", "in", "A_ARG_TYPE_InstanceID"};
constexpr Argument kChannel{"Channel", "in", "A_ARG_TYPE_Channel"};

// Arguments are written in the order given here, and UPnP wants the "in" ones before the "out"
// ones.
const Action kTransportActions[] = {
    {"SetAVTransportURI",
     {kInstance, {"CurrentURI", "in", "AVTransportURI"}, {"CurrentURIMetaData", "in", "AVTransportURIMetaData"}}},
    {"Play", {kInstance, {"Speed", "in", "TransportPlaySpeed"}}},
    {"Pause", {kInstance}},
    {"Stop", {kInstance}},
    {"Seek", {kInstance, {"Unit", "in", "A_ARG_TYPE_SeekMode"}, {"Target", "in", "A_ARG_TYPE_SeekTarget"}}},
    {"GetTransportInfo",
     {kInstance,
      {"CurrentTransportState", "out", "TransportState"},
      {"CurrentTransportStatus", "out", "TransportStatus"},
      {"CurrentSpeed", "out", "TransportPlaySpeed"}}},
    {"GetPositionInfo",
     {kInstance,
      {"Track", "out", "CurrentTrack"},
      {"TrackDuration", "out", "CurrentTrackDuration"},
      {"TrackMetaData", "out", "CurrentTrackMetaData"},
      {"TrackURI", "out", "CurrentTrackURI"},
      {"RelTime", "out", "RelativeTimePosition"},
      {"AbsTime", "out", "AbsoluteTimePosition"},
      {"RelCount", "out", "RelativeCounterPosition"},
      {"AbsCount", "out", "AbsoluteCounterPosition"}}},
    {"GetMediaInfo",
     {kInstance,
      {"NrTracks", "out", "NumberOfTracks"},
      {"MediaDuration", "out", "CurrentMediaDuration"},
      {"CurrentURI", "out", "AVTransportURI"},
      {"CurrentURIMetaData", "out", "AVTransportURIMetaData"},
      {"NextURI", "out", "NextAVTransportURI"},
      {"NextURIMetaData", "out", "NextAVTransportURIMetaData"},
      {"PlayMedium", "out", "PlaybackStorageMedium"},
      {"RecordMedium", "out", "RecordStorageMedium"},
      {"WriteStatus", "out", "RecordMediumWriteStatus"}}},
    {"GetTransportSettings",
     {kInstance, {"PlayMode", "out", "CurrentPlayMode"}, {"RecQualityMode", "out", "CurrentRecordQualityMode"}}},
    {"GetDeviceCapabilities",
     {kInstance,
      {"PlayMedia", "out", "PossiblePlaybackStorageMedia"},
      {"RecMedia", "out", "PossibleRecordStorageMedia"},
      {"RecQualityModes", "out", "PossibleRecordQualityModes"}}},
};

// Holds a row for each variable that the transport actions refer to; an argument with a new
// variable needs a new row here.
const Variable kTransportVariables[] = {
    {"TransportState"},
    {"TransportStatus"},
    {"PlaybackStorageMedium"},
    {"RecordStorageMedium"},
    {"PossiblePlaybackStorageMedia"},
    {"PossibleRecordStorageMedia"},
    {"CurrentPlayMode"},
    {"TransportPlaySpeed"},
    {"RecordMediumWriteStatus"},
    {"CurrentRecordQualityMode"},
    {"PossibleRecordQualityModes"},
    {"NumberOfTracks", "ui4"},
    {"CurrentTrack", "ui4"},
    {"CurrentTrackDuration"},
    {"CurrentMediaDuration"},
    {"CurrentTrackMetaData"},
    {"CurrentTrackURI"},
    {"AVTransportURI"},
    {"AVTransportURIMetaData"},
    {"NextAVTransportURI"},
    {"NextAVTransportURIMetaData"},
    {"RelativeTimePosition"},
    {"AbsoluteTimePosition"},
    {"RelativeCounterPosition", "i4"},
    {"AbsoluteCounterPosition", "i4"},
    {"A_ARG_TYPE_InstanceID", "ui4"},
    {"A_ARG_TYPE_SeekMode", "string", {"REL_TIME", "ABS_TIME"}},
    {"A_ARG_TYPE_SeekTarget"},
};

const Action kRenderingActions[] = {
    {"SetVolume", {kInstance, kChannel, {"DesiredVolume", "in", "Volume"}}},
    {"GetVolume", {kInstance, kChannel, {"CurrentVolume", "out", "Volume"}}},
    {"SetMute", {kInstance, kChannel, {"DesiredMute", "in", "Mute"}}},
    {"GetMute", {kInstance, kChannel, {"CurrentMute", "out", "Mute"}}},
};

// No range is written for the volume; `SetVolume` clamps what it gets to 0 to 100.
const Variable kRenderingVariables[] = {
    {"Volume", "ui2"},
    {"Mute", "boolean"},
    {"A_ARG_TYPE_InstanceID", "ui4"},
    {"A_ARG_TYPE_Channel"},
};

const Action kConnectionActions[] = {
    {"GetProtocolInfo", {{"Source", "out", "SourceProtocolInfo"}, {"Sink", "out", "SinkProtocolInfo"}}},
    {"GetCurrentConnectionIDs", {{"ConnectionIDs", "out", "CurrentConnectionIDs"}}},
    {"GetCurrentConnectionInfo",
     {{"ConnectionID", "in", "A_ARG_TYPE_ConnectionID"},
      {"RcsID", "out", "A_ARG_TYPE_RcsID"},
      {"AVTransportID", "out", "A_ARG_TYPE_AVTransportID"},
      {"ProtocolInfo", "out", "A_ARG_TYPE_ProtocolInfo"},
      {"PeerConnectionManager", "out", "A_ARG_TYPE_ConnectionManager"},
      {"PeerConnectionID", "out", "A_ARG_TYPE_ConnectionID"},
      {"Direction", "out", "A_ARG_TYPE_Direction"},
      {"Status", "out", "A_ARG_TYPE_ConnectionStatus"}}},
};

const Variable kConnectionVariables[] = {
    {"SourceProtocolInfo"},
    {"SinkProtocolInfo"},
    {"CurrentConnectionIDs"},
    {"A_ARG_TYPE_ConnectionID", "i4"},
    {"A_ARG_TYPE_RcsID", "i4"},
    {"A_ARG_TYPE_AVTransportID", "i4"},
    {"A_ARG_TYPE_ProtocolInfo"},
    {"A_ARG_TYPE_ConnectionManager"},
    {"A_ARG_TYPE_Direction", "string", {"Output", "Input"}},
    {"A_ARG_TYPE_ConnectionStatus",
     "string",
     {"OK", "ContentFormatMismatch", "InsufficientBandwidth", "UnreliableChannel", "Unknown"}},
};

/// Writes an element to a line, indented by two blanks a level.
class Document {
public:
  // The version goes out after the root is opened, so it becomes the root's first child, indented
  // by two blanks.
  Document(std::string_view declaration, std::string_view root) {
    line(declaration);
    open(root);
    line("<specVersion><major>1</major><minor>0</minor></specVersion>");
  }

  /// `tag` is a name, with any attributes after it.
  Document &open(std::string_view tag) {
    // The start tag is written before the name is pushed, so it stands at its parent's level and
    // only the content moves in.
    line("<" + std::string(tag) + ">");
    // An end tag has no attributes, so just the part before the first blank is kept:
    // `stateVariable sendEvents="no"` is remembered as `stateVariable`. Without a blank, `find`
    // gives `npos` and the whole tag is kept.
    open_.emplace_back(tag.substr(0, tag.find(' ')));
    return *this;
  }

  Document &leaf(std::string_view name, std::string_view text) { return line(element(name, text)); }

  // Needs an open element, as `back` on an empty stack is undefined. The name is copied because
  // `pop_back` destroys it, and the pop comes before the write so that the end tag lines up with
  // its start tag.
  Document &close() {
    const std::string name = open_.back();
    open_.pop_back();
    return line("</" + name + ">");
  }

  // Closes what is still open, innermost first and the root last, so callers need not close the
  // outer elements themselves.
  std::string finish() {
    while (!open_.empty()) close();
    return text_;
  }

private:
  Document &line(std::string_view content) {
    // With three elements open, as for an action's name, the line starts with six blanks. The
    // content is not escaped here; `leaf` has that done by `element`.
    text_.append(2 * open_.size(), ' ').append(content).append("\n");
    return *this;
  }

  std::string text_;
  std::vector<std::string> open_;
};

std::string scpd(std::span<const Action> actions, std::span<const Variable> variables) {
  Document xml(R"(<?xml version="1.0" encoding="utf-8"?>)", R"(scpd xmlns="urn:schemas-upnp-org:service-1-0")");
  xml.open("actionList");
  for (const Action &action : actions) {
    xml.open("action").leaf("name", action.name).open("argumentList");
    for (const auto &[name, direction, variable] : action.arguments)
      xml.open("argument")
          .leaf("name", name)
          .leaf("direction", direction)
          .leaf("relatedStateVariable", variable)
          .close();
    // The first call ends the argument list, the second the action.
    xml.close().close();
  }
  xml.close().open("serviceStateTable");
  for (const Variable &variable : variables) {
    // "no" agrees with `EventHandler`, which answers a subscription with 501.
    xml.open(R"(stateVariable sendEvents="no")").leaf("name", variable.name).leaf("dataType", variable.type);
    // A variable without restrictions gets no `allowedValueList` at all, rather than an empty one.
    if (variable.allowed.size()) {
      xml.open("allowedValueList");
      for (const char *value : variable.allowed) xml.leaf("allowedValue", value);
      xml.close();
    }
    xml.close();
  }
  return xml.finish();
}

} // namespace

// `deviceUUID` goes into the UDN unchanged apart from escaping, so any prefix it needs must
// already be there. The service URLs are paths from the host's root; `base` is used just for the
// presentation URL.
std::string DeviceDescriptionXML(const std::string &base, const std::string &deviceUUID) {
  Document xml(R"(<?xml version="1.0"?>)", R"(root xmlns="urn:schemas-upnp-org:device-1-0")");
  xml.open("device").leaf("deviceType", kDeviceType).leaf("friendlyName", "Renda").leaf("manufacturer", "Tessly");
  xml.leaf("modelName", "Tessly-DMR").leaf("UDN", deviceUUID).open("serviceList");
  for (const Service &service : {kAVTransport, kRenderingControl, kConnectionManager}) {
    xml.open("service").leaf("serviceType", service.type()).leaf("serviceId", service.id());
    xml.leaf("SCPDURL", service.scpdPath()).leaf("controlURL", service.controlPath());
    xml.leaf("eventSubURL", service.eventPath()).close();
  }
  // This ends the service list, so the presentation URL becomes a child of the device. `finish`
  // then closes the device and the root.
  return xml.close().leaf("presentationURL", base + "/").finish();
}

std::string SCPDAVTransportXML() { return scpd(kTransportActions, kTransportVariables); }
std::string SCPDRenderingXML() { return scpd(kRenderingActions, kRenderingVariables); }
std::string SCPDConnectionManagerXML() { return scpd(kConnectionActions, kConnectionVariables); }

} // namespace Renda::upnp
