#include "support/he_aac.h"

#include "base/bitstream.h"
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "support/media.h"

#include <filesystem>
#include <stdexcept>

namespace Testing {

namespace {

/// Replication of the fewest bands, so that every value is written whole and none takes a variable-length code: a
/// start just below the lowest stop of the 48 kHz output, with a linear master table in steps of two channels, leaves
/// one envelope band at low resolution, and no noise bands asked for leaves one noise band.
constexpr uint64_t kStartFrequency = 9;
constexpr uint64_t kEnvelopeLevel = 40; ///< In steps of 1.5 dB, which one envelope of a FIXFIX frame uses.
constexpr uint64_t kNoiseLevel = 14;

void appendHeader(Utils::bitWriter &bits) {
  bits.append(0, 1);               // The amplitude resolution: 1.5 dB.
  bits.append(kStartFrequency, 4); // The start frequency, as an index for the output rate.
  bits.append(0, 4);               // The stop frequency.
  bits.append(0, 3);               // The crossover band.
  bits.append(0, 2);               // Reserved.
  bits.append(1, 1);               // The first group of optional fields follows,
  bits.append(0, 1);               // the second does not: the limiter and smoothing keep their defaults.
  bits.append(0, 2);               // The frequency scale: linear,
  bits.append(1, 1);               // in steps of two channels.
  bits.append(0, 2);               // Noise bands per octave: none, so one noise band in all.
}

/// One channel's part of the data, field by field as a channel pair interleaves them: `channels` times each.
void appendChannels(Utils::bitWriter &bits, size_t channels) {
  const auto each = [&](uint64_t value, size_t width) {
    for (size_t channel = 0; channel < channels; ++channel) bits.append(value, width);
  };
  each(0, 2 + 2 + 1);      // The grid: FIXFIX, one envelope, low frequency resolution.
  each(0, 1 + 1);          // The envelope and the noise floor coded across frequency, so by no earlier frame.
  each(0, 2);              // No inverse filtering of the one noise band.
  each(kEnvelopeLevel, 7); // The envelope's first and only band, written whole.
  each(kNoiseLevel, 5);    // The noise floor's.
  each(0, 1);              // No added sinusoids.
}

/// The parametric stereo of a mono core in the data's extension: a header that turns off intensity and coherence, so
/// that it carries no parameter and no envelope.
void appendParametricStereo(Utils::bitWriter &bits) {
  constexpr uint64_t kParametricStereoId = 2;
  Utils::bitWriter extension;
  extension.append(kParametricStereoId, 2);
  extension.append(1, 1);     // A header follows:
  extension.append(0, 1 + 1); // no intensity, no coherence,
  extension.append(0, 1);     // no extension of its own.
  extension.append(0, 1 + 2); // A fixed frame of no envelope.
  bits.append(1, 1);
  bits.append(extension.str().size(), 4); // Whole bytes, the rest zero.
  bits.append(extension.str());
}

/// The fill element that carries replication for the channel element before it, single or pair.
std::string replicationElement(bool pair, bool parametricStereo) {
  constexpr uint64_t kFill = 6, kReplicationType = 0xD;
  Utils::bitWriter payload;
  payload.append(kReplicationType, 4);
  payload.append(1, 1); // With a header, in every frame.
  appendHeader(payload);
  payload.append(0, 1);           // No extra data fields.
  if (pair) payload.append(0, 1); // No coupling: the two channels alike, each on its own.
  appendChannels(payload, pair ? 2 : 1);
  if (parametricStereo)
    appendParametricStereo(payload);
  else
    payload.append(0, 1); // No extension.
  const std::string bytes = payload.str();
  if (bytes.size() >= 15) throw std::logic_error("a replication element too long for its count");
  Utils::bitWriter element;
  element.append(kFill, 3);
  element.append(bytes.size(), 4);
  element.append(bytes);
  return element.str();
}

/// The bits of `bytes` from `first` on, `count` of them.
void copyBits(Utils::bitWriter &to, std::string_view bytes, size_t count) {
  Utils::bitstream from;
  from.append(bytes);
  for (; count >= 32; count -= 32) to.append(from.get(32), 32);
  to.append(from.get(count), count);
}

/// The raw data block of ffmpeg's encoder, one channel element and its end, with a fill element between them.
std::string withElement(std::string_view block, bool parametricStereo) {
  constexpr uint64_t kEnd = 7, kSingle = 0, kPair = 1, kFill = 6;
  const size_t lastByte = block.find_last_not_of('\0');
  if (lastByte == std::string_view::npos) throw std::runtime_error("an empty AAC frame");
  // The end element's last bit is the block's last set bit: only zeros fill its byte.
  const size_t endBits = lastByte * 8 + 8 - static_cast<size_t>(__builtin_ctz(static_cast<uint8_t>(block[lastByte])));
  Utils::bitstream check;
  check.append(block);
  // The first frame opens with a fill element that names the encoder.
  if (check.peek(3) == kFill) {
    check.skip(3);
    const uint64_t count = check.get(4);
    check.skip(8 * (count == 15 ? count + check.get(8) - 1 : count));
  }
  const uint64_t first = check.peek(3);
  check.setOffset(endBits - 3);
  if (check.get(3) != kEnd || (first != kSingle && first != kPair)) throw std::runtime_error("an unexpected AAC frame");
  Utils::bitWriter out;
  copyBits(out, block, endBits - 3);
  const std::string element = replicationElement(first == kPair, parametricStereo);
  copyBits(out, element, element.size() * 8 - 1); // Seven bits and whole bytes: its last bit pads it.
  out.append(kEnd, 3);
  return out.str();
}

/// A descriptor of the elementary stream's box: its tag and its body, whose size takes one to four bytes.
struct Descriptor {
  uint8_t tag;
  std::string_view body;
};

Descriptor readDescriptor(Util::ByteReader &from) {
  const auto tag = from.bigEndian(1);
  uint64_t size = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = from.bigEndian(1).value_or(0);
    size = size << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  const auto body = from.text(size);
  if (!tag || !body) throw std::runtime_error("a cut descriptor");
  return {static_cast<uint8_t>(*tag), *body};
}

std::string descriptor(uint8_t tag, std::string_view body) {
  std::string out(1, static_cast<char>(tag));
  for (int shift = 21; shift >= 0; shift -= 7)
    out += static_cast<char>((body.size() >> shift & 0x7F) | (shift ? 0x80 : 0));
  return out.append(body);
}

/// The elementary stream box's body with its decoder's specific info replaced.
std::string esdsWith(std::string_view body, std::string_view config) {
  constexpr uint8_t kStream = 3, kDecoderConfig = 4, kSpecificInfo = 5;
  constexpr size_t kStreamFields = 3, kDecoderFields = 13;
  Util::ByteReader reader(body.substr(4));
  const Descriptor stream = readDescriptor(reader);
  if (stream.tag != kStream || stream.body.size() < kStreamFields || stream.body[2])
    throw std::runtime_error("an elementary stream descriptor with optional fields");
  Util::ByteReader streamReader(stream.body.substr(kStreamFields));
  const Descriptor decoder = readDescriptor(streamReader);
  if (decoder.tag != kDecoderConfig || decoder.body.size() < kDecoderFields) throw std::runtime_error("no decoder");
  Util::ByteReader decoderReader(decoder.body.substr(kDecoderFields));
  if (readDescriptor(decoderReader).tag != kSpecificInfo) throw std::runtime_error("no decoder specific info");
  const std::string newDecoder = std::string(decoder.body.substr(0, kDecoderFields)) +
                                 descriptor(kSpecificInfo, config) + std::string(Util::asText(decoderReader.rest()));
  const std::string newStream = std::string(stream.body.substr(0, kStreamFields)) +
                                descriptor(kDecoderConfig, newDecoder) + std::string(Util::asText(streamReader.rest()));
  return std::string(body.substr(0, 4)) + descriptor(kStream, newStream);
}

/// The boxes with the AAC config replaced inside the track's sample description, every box around it resized.
std::string boxesWith(std::string_view boxes, const HeAacKind &kind);

std::string boxWith(std::string_view type, std::string_view body, const HeAacKind &kind) {
  // Where the boxes within begin, past each one's own fields.
  constexpr std::pair<std::string_view, size_t> kContainers[] = {{"moov", 0}, {"trak", 0}, {"mdia", 0}, {"minf", 0},
                                                                 {"stbl", 0}, {"stsd", 8}, {"mp4a", 28}};
  std::string newBody(body);
  for (const auto &[container, fields] : kContainers)
    if (type == container) newBody = std::string(body.substr(0, fields)) + boxesWith(body.substr(fields), kind);
  std::string out;
  Util::appendBigEndian(out, newBody.size() + 8, 4);
  return out.append(type).append(newBody);
}

std::string explicitConfig(std::string_view core, const HeAacKind &kind) {
  constexpr uint64_t kReplication = 5, kParametricStereo = 29, kOutputRateIndex = 3; // 48 kHz.
  Utils::bitstream from;
  from.append(core);
  if (from.get(5) != 2 || core.size() != 2) throw std::runtime_error("a config of another core than LC");
  Utils::bitWriter config;
  config.append(kind.parametricStereo ? kParametricStereo : kReplication, 5);
  config.append(from.get(4 + 4), 4 + 4); // The core's rate and channels,
  config.append(kOutputRateIndex, 4);    // the output's rate,
  config.append(2, 5);                   // the core's type, LC,
  config.append(from.get(3), 3);         // and the rest of the core's config.
  return config.str();
}

std::string boxesWith(std::string_view boxes, const HeAacKind &kind) {
  std::string out;
  Util::ByteReader reader(boxes);
  while (!reader.empty()) {
    const auto size = reader.bigEndian(4);
    const auto type = reader.text(4);
    const auto body = size && *size >= 8 ? reader.text(*size - 8) : std::nullopt;
    if (!body) throw std::runtime_error("a cut box");
    if (*type == "esds") {
      Util::ByteReader esds(body->substr(4));
      Util::ByteReader stream(readDescriptor(esds).body.substr(3));
      Util::ByteReader decoder(readDescriptor(stream).body.substr(13));
      const std::string config = explicitConfig(readDescriptor(decoder).body, kind);
      const std::string newBody = esdsWith(*body, config);
      Util::appendBigEndian(out, newBody.size() + 8, 4);
      out.append("esds").append(newBody);
    } else {
      out += boxWith(*type, *body, kind);
    }
  }
  return out;
}

} // namespace

std::string withBandReplication(std::string_view adts, bool parametricStereo) {
  std::string out;
  Util::ByteReader reader(adts);
  while (!reader.empty()) {
    const auto header = reader.text(7);
    if (!header || static_cast<uint8_t>((*header)[1]) != 0xF1) throw std::runtime_error("not ADTS without CRC");
    const size_t size = (static_cast<uint8_t>((*header)[3]) << 11 & 0x1800) | static_cast<uint8_t>((*header)[4]) << 3 |
                        static_cast<uint8_t>((*header)[5]) >> 5;
    const auto block = size >= 7 ? reader.text(size - 7) : std::nullopt;
    if (!block) throw std::runtime_error("a cut ADTS frame");
    const std::string newBlock = withElement(*block, parametricStereo);
    std::string newHeader(*header);
    // The frame's length, of 13 bits, across the header's fourth to sixth bytes.
    const size_t length = newBlock.size() + 7;
    newHeader[3] = static_cast<char>((newHeader[3] & 0xFC) | length >> 11);
    newHeader[4] = static_cast<char>(length >> 3);
    newHeader[5] = static_cast<char>((newHeader[5] & 0x1F) | (length & 7) << 5);
    out += newHeader + newBlock;
  }
  return out;
}

std::string withExplicitConfig(std::string_view mp4, const HeAacKind &kind) { return boxesWith(mp4, kind); }

std::string makeHeAacFilm(const std::string &path, double seconds, const HeAacKind &kind,
                          std::string_view soundOptions) {
  const std::string length = std::to_string(seconds), core = path + ".core.aac", replicated = path + ".aac";
  // A tone that steps up every second, on each channel its own.
  const std::string tones = kind.coreChannels == 2 ? "sin(2*PI*(300+100*floor(t))*t)|sin(2*PI*(500+50*floor(t))*t)"
                                                   : "sin(2*PI*(300+100*floor(t))*t)";
  ffmpeg("-f lavfi -i aevalsrc=" + tones + ":s=24000:d=" + length + " -c:a aac -f adts", {core});
  writeFile(replicated, withBandReplication(readFile(core), kind.parametricStereo));
  ffmpeg("-f lavfi -i testsrc=s=160x90:r=25:d=" + length + " -i " + replicated +
             " -c:v libx264 -preset ultrafast -c:a copy " + std::string(soundOptions),
         {path});
  if (kind.explicitConfig) writeFile(path, withExplicitConfig(readFile(path), kind));
  std::filesystem::remove(core);
  std::filesystem::remove(replicated);
  return path;
}

} // namespace Testing
