// The parser must find the same message in a text however that is cut up, and write no line that it was not given.
#include "net/http_parser.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::string messageIn(std::string_view input, size_t step, bool strict) {
  HTTP::Parser parser;
  parser.strictRequests = strict;
  std::string pending;
  bool complete = false;
  for (size_t i = 0; i < input.size() && (!complete || parser.runsUntilClose()); i += step)
    complete = parser.parse(pending.append(input.substr(i, step)));
  if (!complete) return "";
  std::string message = parser.BuildRequest();

  HTTP::Parser response;
  response.SetHeader("Set-Cookie", "tkn=" + parser.GetVar("tkn") + parser.url);
  if (std::ranges::count(response.BuildResponse(parser.url, parser.method), '\n') != 3) abort();
  return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  for (const bool strict : {false, true})
    if (messageIn(input, size, strict) != messageIn(input, 1 + size % 7, strict)) abort();
  return 0;
}
