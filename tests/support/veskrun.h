// The real server program, on a free port.
#pragma once

#include "support/network.h"
#include "support/paths.h"

#include <stdexcept>

namespace Testing {

class Veskrun {
public:
  /// Returns once it has printed its URL. `launcher` goes in front of the command.
  explicit Veskrun(const std::string &source, const std::string &name = "film", Arguments launcher = {})
      : name(name), process(command(std::move(launcher), source)) {
    if (!process.waitForText("index.m3u8")) throw std::runtime_error("veskrun did not start: " + process.output());
  }

  std::string url(std::string_view path) const { return loopbackUrl(port, path); }
  std::string playlist() const { return url("/hls/" + name + "/index.m3u8"); }

  const std::string name;
  const uint16_t port = freePort();
  Process process;

private:
  Arguments command(Arguments words, const std::string &source) const {
    words.insert(words.end(), {buildPath("bin/veskrun"), source, std::to_string(port), name});
    return words;
  }
};

} // namespace Testing
