#include "support/media.h"

namespace Testing {

namespace {

std::string runTool(std::string_view tool, std::string_view options, const Arguments &more) {
  Arguments command = split(std::string(tool) + " " + std::string(options), ' ');
  command.insert(command.end(), more.begin(), more.end());
  return outputOf(command);
}

} // namespace

std::string ffmpeg(std::string_view options, const Arguments &more) {
  return runTool("ffmpeg -nostdin -v error -y", options, more);
}

std::string ffprobe(std::string_view options, const Arguments &more) {
  return runTool("ffprobe -v error", options, more);
}

std::string makeClip(const std::string &path, double seconds, std::string_view options) {
  ffmpeg("-f lavfi -i testsrc2=s=320x180:r=25 -f lavfi -i sine=f=220:b=4:r=48000,volume=1+t/10:eval=frame -t " +
             std::to_string(seconds) + " " + std::string(options),
         {path});
  return path;
}

std::vector<std::string> frameDigests(const std::string &source, char kind, std::string_view inputOptions) {
  const std::string stream = std::string("0:") + kind + ":0";
  std::vector<std::string> digests;
  for (const std::string &line :
       split(ffmpeg(inputOptions, {"-i", source, "-map", stream, "-vsync", "passthrough", "-f", "framemd5", "-"})))
    if (line[0] != '#') digests.push_back(split(line, ',').at(5).substr(1));
  return digests;
}

} // namespace Testing
