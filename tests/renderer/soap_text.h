// Control requests as controllers write them, and values out of the answers.
#pragma once

#include <string>
#include <vector>

namespace Testing {

/// The values are XML.
using SoapArguments = std::vector<std::pair<std::string, std::string>>;

inline std::string controlPath(const std::string &action) {
  const auto about = [&](const char *word) { return action.find(word) != std::string::npos; };
  if (about("Volume") || about("Mute")) return "/upnp/control/renderingcontrol";
  return about("Connection") || about("Protocol") ? "/upnp/control/connectionmanager" : "/upnp/control/avtransport";
}

inline std::string soapBody(const std::string &action, const SoapArguments &arguments) {
  std::string body =
      R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><u:)" + action +
      R"( xmlns:u="urn:service"><InstanceID>0</InstanceID>)";
  for (const auto &[name, value] : arguments) body += "<" + name + ">" + value + "</" + name + ">";
  return body + "</u:" + action + "></s:Body></s:Envelope>";
}

/// A whole HTTP request.
inline std::string soapRequest(const std::string &action, const std::string &body) {
  return "POST " + controlPath(action) + " HTTP/1.1\r\nHost: renderer\r\nSOAPAction: \"urn:service#" + action +
         "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

/// Empty without a `start`.
inline std::string between(const std::string &text, const std::string &start, const std::string &end) {
  const size_t found = text.find(start);
  return found == std::string::npos
             ? ""
             : text.substr(found + start.size(), text.find(end, found + start.size()) - found - start.size());
}

inline std::string valueOf(const std::string &answer, const std::string &name) {
  return between(answer, "<" + name + ">", "</");
}

} // namespace Testing
