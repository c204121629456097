#include "support/media.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"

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

std::string makeFilmOfTinySamples(const std::string &path, uint32_t samples) {
  std::string file = readFile(makeClip(path, 0.04, "-an -c:v libx264 -preset veryfast"));
  // The movie box comes last, so the tables are found from the end, and the media can grow in front of it.
  const auto field = [&](std::string_view box, size_t offset) { return &file[file.rfind(box) + offset]; };
  // A table of sizes would hold the one frame's size, which would then stand above the common size.
  if (!Util::ByteReader(field("stsz", 8), 4).u32()) Util::storeBigEndian(field("stsz", 16), 0, 4);
  Util::storeBigEndian(field("stsz", 8), 1, 4);
  Util::storeBigEndian(field("stsz", 12), samples, 4);
  Util::storeBigEndian(field("stts", 12), samples, 4);
  Util::storeBigEndian(field("stsc", 16), samples, 4);
  // Without a sync table every video sample is a key frame.
  for (const std::string_view table : {"stss", "ctts"})
    if (file.rfind(table) != std::string::npos) file.replace(file.rfind(table), 4, "free");

  // Only the file type box comes before it, and no brand is called so.
  const size_t mdat = file.find("mdat") - 4;
  const size_t held = Util::ByteReader(&file[mdat], 4).u32() - 8;
  Util::storeBigEndian(field("stco", 12), mdat + 8, 4);
  if (samples > held) {
    file.insert(mdat + 8 + held, samples - held, '\0');
    Util::storeBigEndian(&file[mdat], 8 + samples, 4);
  }
  writeFile(path, file);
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
