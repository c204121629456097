/*
 * Assembles the JavaScript and HTML that bring the browser player up, as plain strings. The stream
 * name and the server address pass through escapers chosen by where they land: markup, script or
 * URL. streamPage joins the parts. It turns the request's query into player options, adds a
 * fallback for browsers without scripts, and appends a start time when the query names one.
 */
#include "output/stream_page.h"

#include "base/strings.h"
#include "output/escaping.h"

#include <cinttypes>

namespace Vesk {

namespace {

JSON::Value playerOptions(const std::string &baseUrl, const HTTP::Parser &request) {
  HTTP::Variables query;
  // substr(1) drops the leading character before parsing and would throw on an empty string, hence
  // the check. The whole text, with that character, goes out again as "urlappend".
  if (const std::string text = request.allVars(); !text.empty()) HTTP::parseVars(text.substr(1), query);
  JSON::Value options;
  options["host"] = baseUrl;
  options["urlappend"] = request.allVars();
  options["fillSpace"] = true;
  if (query.contains("dev")) options["skin"] = "dev";
  if (query.contains("muted")) options["muted"] = true;
  if (query.contains("nounix")) options["useDateTime"] = false;
  if (query.contains("nocatchup")) options["liveCatchup"] = false;
  // The option is stored under its mixed-case name whichever spelling the query used. The
  // lower-case one is read second, so it wins when both are filled in.
  for (const std::string option : {"forceType", "forcePlayer"})
    for (const std::string &spelling : {option, Util::lowerCased(option)})
      if (!query[spelling].empty()) options[option] = query[spelling];
  if (query["autoplay"] == "false" || query["autoplay"] == "0") options["autoplay"] = false;
  return options;
}

/// Reads "90", "1m30s", "1:30", "1h2m3s" or "1:02:03".
uint64_t startSeconds(const std::string &text) {
  uint64_t a = 0, b = 0, c = 0;
  // Three fields are tried before two, because "1:02:03" also fits the two-field pattern and would
  // give 62 instead of 3723.
  if (std::sscanf(text.c_str(), "%" SCNu64 "h%" SCNu64 "m%" SCNu64, &a, &b, &c) == 3 ||
      std::sscanf(text.c_str(), "%" SCNu64 ":%" SCNu64 ":%" SCNu64, &a, &b, &c) == 3)
    return (a * 60 + b) * 60 + c;
  if (std::sscanf(text.c_str(), "%" SCNu64 "m%" SCNu64, &a, &b) == 2 ||
      std::sscanf(text.c_str(), "%" SCNu64 ":%" SCNu64, &a, &b) == 2)
    return a * 60 + b;
  // A negative number becomes 0 here; converted to the unsigned result it would be an enormous
  // time.
  return std::max<int64_t>(Util::leadingInteger(text), 0);
}

// The listener removes itself after its first call, so a later "initialized" event doesn't seek
// again. It relies on `mv` and on the element with this id, both of which streamPage puts before
// it.
std::string startTimeScript(const std::string &scriptName, uint64_t seconds) {
  if (!seconds) return "";
  return "var f = function(){if (mv.reference && mv.reference.player && mv.reference.player.api){"
         "mv.reference.player.api.currentTime = " +
         std::to_string(seconds) + ";}this.removeEventListener(\"initialized\",f);}; document.getElementById(\"" +
         scriptName + "\").addEventListener(\"initialized\",f);";
}

std::string withoutScripts(const std::string &stream) {
  const std::string hls = "/hls/" + escapedForUrl(stream) + "/index.m3u8", mp4 = "/" + escapedForUrl(stream) + ".mp4";
  return "<noscript><video controls autoplay><source src=\"" + hls +
         "\" type=\"application/vnd.apple.mpegurl\"><source src=\"" + mp4 + "\" type=\"video/mp4\"><a href=\"" + hls +
         "\">Click here to play the video [Apple]</a><br><a href=\"" + mp4 +
         "\">Click here to play the video [MP4]</a></video></noscript>";
}

} // namespace

std::string hostPreamble(const std::string &baseUrl) {
  return "if (typeof veskoptions == 'undefined'){veskoptions ={};}\nif (!('host' in veskoptions)){veskoptions.host = "
         "'" +
         escapedForScript(baseUrl) + "';}\n";
}

// The browser quotes the id itself when outerHTML is taken, so the name needs script escaping
// only.
std::string embedStarter(const std::string &stream) {
  const std::string name = '"' + escapedForScript(stream) + '"';
  return "var container = document.createElement(\"div\");\ncontainer.id = " + name +
         ";\ndocument.write(container.outerHTML);\nveskPlay(" + name + ",{target:document.getElementById(" + name +
         ")});";
}

std::string streamPage(const std::string &stream, const std::string &baseUrl, const HTTP::Parser &request) {
  const std::string markupName = escapedForMarkup(stream), scriptName = escapedForScript(stream);
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + markupName +
         "</title><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><style>"
         "html{display:table;width:100%;height:100%}"
         "body{display:table-cell;margin:0;vertical-align:middle;text-align:center;color:white;background:#0f0f0f}"
         "</style></head><body><div class=\"veskvideo\" id=\"" +
         markupName + "\">" + withoutScripts(stream) +
         "<script src=\"player.js\"></script><script>var mv={reference:false}; var opts=" +
         inlineJson(playerOptions(baseUrl, request)) + ";opts.target=document.getElementById('" + scriptName +
         "');opts.VeskVideoObject = mv;veskPlay('" + scriptName + "',opts);" +
         startTimeScript(scriptName, startSeconds(request.GetVar("t"))) + "</script></div></body></html>";
}

} // namespace Vesk
