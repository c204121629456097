/*
 * Reads the SOAP side of a control request and writes its answer or fault. `ReadSOAPBody` either
 * hands out the body or fills the response itself, and both writers replace the whole response
 * through `envelope`.
 */
#include "upnp/soap.h"

#include "upnp/xml.h"

namespace Renda::upnp {
namespace {

constexpr std::string_view kEnvelopeStart = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
                                            "  <s:Body>\n"
                                            "    ";
constexpr std::string_view kEnvelopeEnd = "\n  </s:Body>\n</s:Envelope>";

constexpr std::string_view kFaultStart = R"(<s:Fault>
      <faultcode>s:Client</faultcode>
      <faultstring>UPnPError</faultstring>
      <detail>
        <UPnPError xmlns="urn:schemas-upnp-org:control-1-0">
          )";
constexpr std::string_view kFaultEnd = R"(
        </UPnPError>
      </detail>
    </s:Fault>)";

// The pieces are joined as they are, so text that may hold special characters must be escaped
// before it gets here.
Response envelope(unsigned status, std::initializer_list<std::string_view> content) {
  Response response{status, {{"Content-Type", "text/xml; charset=\"utf-8\""}}, std::string(kEnvelopeStart)};
  for (const std::string_view piece : content) response.body += piece;
  response.body += kEnvelopeEnd;
  return response;
}

} // namespace

std::string_view ParseSOAPAction(std::string_view header) {
  while (header.starts_with('"')) header.remove_prefix(1);
  while (header.ends_with('"')) header.remove_suffix(1);
  // Without a `#`, `rfind` gives `npos`, and adding 1 wraps to 0, which keeps the whole text.
  // `"urn:schemas-upnp-org:service:AVTransport:1#Play"` gives `Play`, a view into the header.
  return header.substr(header.rfind('#') + 1);
}

std::optional<std::string_view> ReadSOAPBody(Response &w, const Request &r) {
  if (r.method != "POST")
    w = httpserver::methodNotAllowed("POST");
  else if (!r.body)
    WriteSOAPError(w, kInvalidArgs);
  else
    return *r.body;
  return std::nullopt;
}

void WriteSOAPResponse(Response &w, std::string_view serviceType, std::string_view name, std::string_view inner) {
  w = envelope(200, {"<u:", name, " xmlns:u=\"", serviceType, "\">", inner, "</u:", name, ">"});
}

void WriteSOAPError(Response &w, const Fault &fault) {
  // The HTTP status is 500 whatever the fault; its own code, such as 402, goes into `errorCode`.
  w = envelope(500, {kFaultStart, element("errorCode", std::to_string(fault.code)), "\n          ",
                     element("errorDescription", fault.description), kFaultEnd});
}

} // namespace Renda::upnp
