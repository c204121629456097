#include "input/input_mp4.h"

#include "codec/adts.h"
#include "connector_main.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vesk {

namespace {

/// Where the sample lies in the source; 0 for one of none.
uint64_t sourcePosition(const IndexedSample &sample) { return sample.position == kSilentFrame ? 0 : sample.position; }

KXSC::MediaInfo packetInfo(size_t track, const IndexedSample &sample) {
  return {.time = sample.time,
          .offset = sample.offset,
          .track = static_cast<uint32_t>(track),
          .bpos = sourcePosition(sample),
          .keyframe = sample.keyframe != 0};
}

} // namespace

void InputMP4::init(Util::Config *config, JSON::Value &capa) {
  static const JSON::Value &capabilities = constantJson(R"({
    "name": "MP4",
    "desc": "Serves MP4 and MOV files, plain or fragmented, from a local path, HTTP(S), S3 or libVLC.",
    "source_match": ["*.mp4", "*.m4v", "*.m4a", "*.mov"],
    "priority": 9})");
  capa.extend(capabilities);
  Input::init(config, capa);
}

void InputMP4::readHeader() {
  for (const IndexedTrack &track : tracks) addTrack(track);
}

void InputMP4::addTrack(const IndexedTrack &track) {
  const auto &[description, samples] = track;
  const bool isVideo = description.trackType == "video";
  const uint64_t spanMs = samples.back().time - samples.front().time;
  // Tracks without key flags get a key about every two seconds.
  const size_t keys = 1 + (isVideo ? std::ranges::count_if(samples, [](auto &sample) { return sample.keyframe != 0; })
                                   : std::min<uint64_t>(samples.size(), spanMs / 2000));
  const size_t index = meta.addTrack(keys, keys, samples.size(), keys);
  if (index == KXSC::kNoTrack) throw std::bad_alloc();

  meta.setID(index, description.trackId);
  meta.setType(index, description.trackType);
  meta.setCodec(index, description.codec);
  if (description.language != "und") meta.setLang(index, description.language);
  meta.setWidth(index, description.width);
  meta.setHeight(index, description.height);
  meta.setRate(index, description.rate);
  meta.setChannels(index, description.channels);
  meta.setSize(index, description.sampleBits);
  meta.setInit(index, description.init);

  uint64_t bytes = 0;
  for (const IndexedSample &sample : samples) {
    meta.update(sample.time, sample.offset, index, sample.size, sourcePosition(sample), sample.keyframe);
    bytes += sample.size;
  }
  // The silent frames that carry the sound on to the pictures' end are the run of them that the track ends in, as a gap
  // is filled only ahead of a frame of the file.
  const auto tail = std::ranges::find_if(samples.rbegin(), samples.rend(),
                                         [](const IndexedSample &sample) { return sample.position != kSilentFrame; });
  if (tail != samples.rbegin() && tail != samples.rend()) meta.setFillms(index, tail.base()->time);
  // The metadata measures a rate only over finished fragments, and not every codec states its frame rate.
  if (spanMs && !meta.getBps(index)) meta.setBps(index, bytes * 1000 / spanMs);
  if (spanMs && isVideo && !meta.getFpks(index)) meta.setFpks(index, (samples.size() - 1) * 1'000'000 / spanMs);
}

size_t InputMP4::textLength(const IndexedSample &sample) const {
  // Timed text stands behind its 16-bit length, and may be followed by style boxes.
  char length[2];
  source->read(sample.position - sizeof length, length);
  return std::min<size_t>(Util::ByteReader(length, sizeof length).u16(), sample.size);
}

size_t InputMP4::fillPage(const PageContents &contents, std::span<char> page) const {
  const auto &[description, samples] = tracks.at(contents.track);
  const bool isText = description.codec == "subtitle";
  // Samples that follow each other in the source are read in one go, each into its own packet.
  std::vector<std::span<char>> run;
  uint64_t runStart = 0, runEnd = 0;
  const auto readRun = [&] {
    if (!run.empty()) source->readPieces(runStart, run);
    run.clear();
  };
  std::string silence;
  size_t used = 0;
  for (size_t part = contents.firstPart; part < contents.firstPart + contents.partCount; ++part) {
    const IndexedSample &sample = samples.at(part);
    const KXSC::MediaInfo info = packetInfo(contents.track, sample);
    const size_t size = isText ? textLength(sample) : sample.size;
    const auto data = KXSC::writeMediaPacket(page.subspan(used), info, size);
    if (!data) throw SourceError("it has too much media between two keyframes");
    used += KXSC::mediaPacketSize(info, size);
    if (sample.position == kSilentFrame) {
      if (silence.empty()) silence = fillingFrame(description);
      std::memcpy(data->data(), silence.data(), std::min(silence.size(), data->size()));
      continue;
    }
    if (sample.position != runEnd) {
      readRun();
      runStart = sample.position;
    }
    run.push_back(*data);
    runEnd = sample.position + size;
  }
  readRun();
  return used;
}

} // namespace Vesk
