// Any text parses, prints and resolves; the path of a web URL is safe to put in a request line.
#include "net/url.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t lineEnd = std::min(input.find('\n'), size);
  const HTTP::URL base(input.substr(0, lineEnd));
  const HTTP::URL linked = base.link(input.substr(std::min(lineEnd + 1, size)));
  for (const HTTP::URL &url : {base, linked, HTTP::URL(linked.getUrl())}) {
    url.getLogUrl();
    url.getProxyUrl();
    url.getExt();
    url.getLinkFrom(base);
    if (url.protocol == "http" && url.getEncodedPath().find_first_of(" \r\n?#") != std::string::npos) abort();
  }
  return 0;
}
