#include "support/media.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"

#include <filesystem>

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

std::string makeFilmOfTinySamples(const std::string &path, uint32_t samples, bool fragmented) {
  const std::string options =
      std::string("-an -c:v libx264 -preset veryfast") + (fragmented ? " -movflags frag_keyframe+empty_moov" : "");
  std::string file = readFile(makeClip(path, 0.04, options));
  // Each box is found by its name, which only the one frame's media could hold by chance.
  const auto field = [&](std::string_view box, size_t offset) { return &file[file.rfind(box) + offset]; };
  const auto store = [&](std::string_view box, size_t offset, uint32_t value) {
    Util::storeBigEndian(field(box, offset), value, 4);
  };
  if (fragmented) {
    // The fragment's defaults for its samples, behind its track id, base position and duration: sizes of one byte, all
    // of them key frames.
    if (Util::ByteReader(field("tfhd", 4), 4).u32() != 0x39) throw std::runtime_error("ffmpeg wrote another fragment");
    store("tfhd", 24, 1);
    store("tfhd", 28, 0x02000000);
    store("trun", 8, samples);
  } else {
    // A table of sizes would hold the one frame's size, which would then stand above the common size.
    if (!Util::ByteReader(field("stsz", 8), 4).u32()) store("stsz", 16, 0);
    store("stsz", 8, 1);
    store("stsz", 12, samples);
    store("stts", 12, samples);
    store("stsc", 16, samples);
    // Without a sync table every video sample is a key frame, and without an edit list each one is shown.
    for (const std::string_view table : {"stss", "ctts", "edts"})
      if (file.rfind(table) != std::string::npos) file.replace(file.rfind(table), 4, "free");
  }

  // No brand and no box before it is called so.
  const size_t mdat = file.find("mdat") - 4;
  const size_t held = Util::ByteReader(&file[mdat], 4).u32() - 8;
  if (!fragmented) store("stco", 12, static_cast<uint32_t>(mdat + 8));
  if (samples > held) {
    file.insert(mdat + 8 + held, samples - held, '\0');
    Util::storeBigEndian(&file[mdat], 8 + samples, 4);
  }
  writeFile(path, file);
  return path;
}

std::string makeSilence(const std::string &path, unsigned minutes, unsigned rate) {
  // One minute is encoded, and then copied over and over, which is much quicker.
  const std::string minute = path + ".minute.m4a";
  ffmpeg("-f lavfi -i anullsrc=cl=mono:r=" + std::to_string(rate) + " -t 60 -c:a aac", {minute});
  ffmpeg("-stream_loop " + std::to_string(minutes - 1) + " -i " + minute + " -c copy -movflags faststart", {path});
  std::filesystem::remove(minute);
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
