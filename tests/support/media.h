// Makes and inspects media with ffmpeg.
#pragma once

#include "support/process.h"

namespace Testing {

/// Runs ffmpeg quietly with `options` (split at blanks) and then `more` (taken as they are); gives its output.
std::string ffmpeg(std::string_view options, const Arguments &more = {});
std::string ffprobe(std::string_view options, const Arguments &more = {});

inline constexpr std::string_view kH264WithAac = "-c:v libx264 -preset veryfast -g 25 -bf 2 -c:a aac";

/// Writes a 320x180, 25 fps test picture with a changing 48 kHz tone, encoded by `options`; gives `path`.
std::string makeClip(const std::string &path, double seconds, std::string_view options = kH264WithAac);

/// A structurally sound H.264 film of `samples` one-byte key frames, one after the other, and nothing else, indexed in
/// its movie box or in one fragment; gives `path`. Its index claims far more than so small a file can be worth.
std::string makeFilmOfTinySamples(const std::string &path, uint32_t samples, bool fragmented = false);

/// Mono AAC of digital silence, which takes some 8 bytes a frame with its index; the index comes first. Gives `path`.
std::string makeSilence(const std::string &path, unsigned minutes, unsigned rate = 48000);

/// A digest of every decoded frame of the first video ('v') or audio ('a') stream of a file or URL.
std::vector<std::string> frameDigests(const std::string &source, char kind, std::string_view inputOptions = "");

} // namespace Testing
