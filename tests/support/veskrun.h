// The real server program, on a free port.
#pragma once

#include "support/network.h"
#include "support/paths.h"
#include "support/sanitizers.h"

#include <stdexcept>

namespace Testing {

class Veskrun {
public:
  /// Returns once it has printed its URL. `launcher` goes in front of the command.
  explicit Veskrun(const std::string &source, const std::string &name = "film", Arguments launcher = {})
      : name(name), process(command(std::move(launcher), source), {.environment = environment()}) {
    if (!process.waitForText("index.m3u8")) throw std::runtime_error("veskrun did not start: " + process.output());
  }

  std::string url(std::string_view path) const { return loopbackUrl(port, path); }
  std::string playlist() const { return url("/hls/" + name + "/index.m3u8"); }

  const std::string name;
  const uint16_t port = freePort();
  Process process;

private:
  /// A sanitizer may make indexing twenty times as slow, and a loaded machine more than that again: no test is about
  /// how long a start takes.
  static std::vector<std::string> environment() {
    return kSanitized ? std::vector<std::string>{"VESK_START_SECONDS=600"} : std::vector<std::string>{};
  }

  Arguments command(Arguments words, const std::string &source) const {
    words.insert(words.end(), {buildPath("bin/veskrun"), source, std::to_string(port), name});
    return words;
  }
};

} // namespace Testing
