// An action's name, a line feed and a body: every service must answer with a well-formed envelope, and log only text
// that is safe for a terminal.
#include "renderer/fakes.h"
#include "upnp/handlers.h"
#include "upnp/xml.h"

#include <algorithm>

using namespace Renda;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t lineEnd = input.find('\n');
  httpserver::Request request{
      "POST", "/", "192.0.2.7:1", {{"SOAPACTION", input.substr(0, lineEnd)}}, input.substr(lineEnd + 1)};
  log::SetLevel(log::Level::Panic);
  static const auto st = state::NewWithPlayerFactory({}, std::make_shared<Testing::FakePlayer>);
  st->Stop();
  st->SetURI("", "");

  const auto check = [&](const httpserver::Handler &handler) {
    httpserver::Response response;
    handler(response, request);
    // The marker is only found behind XML without a flaw.
    if (response.body.empty() || upnp::XMLText(response.body + "<marker>1</marker>", "marker") != "1") abort();
  };
  check(upnp::RenderingControlHandler(*st, {}));
  check(upnp::ConnectionManagerHandler(*st));
  const httpserver::Handler transport = upnp::AVTransportHandler(*st, {});
  check(transport);
  for (const char *action : {"Play", "GetMediaInfo"}) {
    request.headers[0].second = action;
    check(transport);
  }
  const auto unsafe = [](const std::string &text) {
    return std::ranges::any_of(text, [](uint8_t c) { return c < ' ' || c == 0x7F; });
  };
  const log::Filtered body{[&] { return upnp::redactedXML(request.body.value_or("")); }};
  if (unsafe(log::Argument(input).text()) || unsafe(log::Argument(body).text())) abort();
  return 0;
}
