/*
 * Builds the inputs that the RTP and SDP tests share: raw datagrams, length-prefixed frames, SDP
 * text and single-track sources. A Source encodes a clip into its own folder, has ffprobe describe
 * it as JSON, makes a track of the first stream and turns the packets into frames. Encoding must
 * come before probing, which reads the file just written.
 */
#include "fixtures.h"

#include "base/byte_writer.h"

namespace Testing {
namespace {

// A dump line holds an address of ten columns, then up to sixteen bytes as hex in forty columns,
// then the same bytes as text. Cutting out the middle keeps that text from being read as hex. A
// line shorter than ten characters makes substr throw.
std::string fromProbeDump(const JSON::Value &dump) {
  constexpr size_t kAddressWidth = 10, kDigitsWidth = 40;
  std::string bytes;
  for (const std::string &line : split(dump.asStringRef())) bytes += fromHex(line.substr(kAddressWidth, kDigitsWidth));
  return bytes;
}

} // namespace

std::string datagram(uint16_t sequence, uint32_t timestamp, std::string_view payload, bool marker) {
  // The first byte is version 2 without padding, extension or sources. The second joins the marker
  // bit 0x80 to payload type 96 (0x60), hence 0xe0 or 0x60.
  std::string bytes = fromHex(marker ? "80e0" : "8060");
  Util::appendBigEndian(bytes, sequence, 2);
  Util::appendBigEndian(bytes, timestamp, 4);
  return bytes.append(fromHex("11223344")).append(payload);
}

std::string withLengths(const Strings &units) {
  std::string frame;
  for (const std::string &unit : units) {
    Util::appendBigEndian(frame, unit.size(), 4);
    frame += unit;
  }
  return frame;
}

std::string sdpOf(const Strings &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\r\n";
  return text;
}

Strings drain(Socket::UDPConnection &socket) {
  // A view does not own its bytes, so each datagram is copied into a string before the next
  // Receive.
  Strings datagrams;
  while (socket.Receive()) datagrams.emplace_back(socket.data.view());
  return datagrams;
}

Frame::Frame(const KXSC::Packet &packet)
    : time(packet.getTime()), offset(packet.getInt("offset")), key(packet.getFlag("keyframe")) {
  packet.getString("data", data);
}

size_t addTrack(KXSC::Meta &meta, const KXSC::TrackMetadata &description) {
  const size_t track = meta.addTrack();
  meta.setType(track, description.type);
  meta.setCodec(track, description.codec);
  if (!description.init.empty()) meta.setInit(track, description.init);
  meta.setRate(track, description.rate);
  meta.setSize(track, description.size);
  meta.setChannels(track, description.channels);
  meta.setWidth(track, description.width);
  meta.setHeight(track, description.height);
  meta.setFpks(track, description.fpks);
  return track;
}

// The options must begin like "-c:v" or "-c:a", because their fourth character decides which kind
// of stream is kept; the other kind is switched off, so the first probed stream is the wanted one.
Source::Source(const std::string &codec, const std::string &encoderOptions) : kind(encoderOptions.at(3)) {
  makeClip(path, 1, (kind == 'v' ? "-an -g 10 -threads 1 " : "-vn ") + encoderOptions);
  const JSON::Value probed = JSON::fromString(ffprobe("-of json -show_data -show_streams -show_packets", {path}));
  const JSON::Value &stream = probed["streams"].elements().front();
  const auto number = [&](const char *name) { return static_cast<uint64_t>(stream[name].asInt()); };
  track = addTrack(meta, {.type = stream["codec_type"].asString(),
                          .codec = codec,
                          .init = fromProbeDump(stream["extradata"]),
                          .rate = number("sample_rate"),
                          .size = number("bits_per_sample"),
                          .channels = static_cast<uint8_t>(number("channels")),
                          .width = number("width"),
                          .height = number("height"),
                          .fpks = 25000});
  // Times count from the first packet, so the first frame is at 0.
  const int64_t start = probed["packets"].elements().front()["pts"].asInt();
  for (const JSON::Value &packet : probed["packets"].elements()) {
    frames.emplace_back(packet["pts"].asInt() - start, fromProbeDump(packet["data"]));
    frames.back().key = packet["flags"].asString().starts_with('K');
  }
}

} // namespace Testing
