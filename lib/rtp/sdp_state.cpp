// A session once it is described; the description is read in sdp_state_reader.cpp.
#include "rtp/sdp_state.h"

#include "base/log.h"
#include "base/strings.h"
#include "codec/h264.h"
#include "net/http_parser.h"
#include "net/url.h"
#include "rtp/nal_units.h"
#include "rtp/sdp_text.h"
#include "stream/kxsc_meta.h"

namespace SDP {

using KXSC::kNoTrack;

// The entry is made before the header is read, because parseTransport works on a Track in place.
// If that fails, an entry made here is erased again, while one that was there before stays in the
// map.
size_t State::parseSetup(const HTTP::Parser &message, const std::string &host, const std::string &source) {
  const size_t index = message.url == "200" ? nextReplyTrack() : requestedTrack(message);
  if (index == kNoTrack) return kNoTrack;
  const auto [entry, isNew] = tracks.try_emplace(index);
  if (entry->second.parseTransport(message.GetHeader("Transport"), host, source, targetMeta, index)) return index;
  if (isNew) tracks.erase(entry);
  return kNoTrack;
}

// With tracks 2 and 5, successive calls give 2, then 5, then kNoTrack. The mark moves on before
// the Transport header is read, so a reply whose header is refused still uses up its track.
size_t State::nextReplyTrack() {
  const auto next = tracks.lower_bound(firstUnanswered);
  if (next == tracks.end()) return kNoTrack;
  firstUnanswered = next->first + 1;
  return next->first;
}

size_t State::requestedTrack(const HTTP::Parser &request) {
  const HTTP::URL url(request.url);
  const std::string &password = request.GetVar("pass");
  size_t index = trackControlledBy(url.getBareUrl(), password);
  // The path is tried when the URL has no "/track" in it; otherwise the number after the first
  // "/track" decides, so ".../track3" gives 3.
  if (index == kNoTrack && request.url.find("/track") == std::string::npos) {
    index = trackControlledBy(url.path, password);
    if (index == kNoTrack) return kNoTrack;
  }
  if (index == kNoTrack) index = Util::leadingInteger(textAfter(request.url, "/track"));
  VESK_LOG(Info, "Parsing SETUP against track %zu", index);
  // An index that only targetMeta knows is enough here, and parseSetup then makes the Track for
  // it.
  if (tracks.contains(index) || targetMeta->getValidTracks().contains(index)) return index;
  VESK_LOG(Error, "Cannot set up track %zu: there is no such track", index);
  return kNoTrack;
}

// A client appends the control path to the stream's URL, and so to the password if that URL ends in one.
size_t State::trackControlledBy(const std::string &url, const std::string &password) {
  for (auto &[index, track] : tracks) {
    // An empty path has to be filled in before the comparison: every string ends with the empty
    // one, so the first such track would match any URL.
    if (track.controlPath.empty()) {
      track.controlPath = "/track" + std::to_string(index);
      VESK_LOG(Info, "Control track: %s", track.controlPath.c_str());
    }
    if (url.ends_with(track.controlPath) || password.ends_with(track.controlPath)) return index;
  }
  return kNoTrack;
}

void State::handleIncomingRTP(uint64_t track, const RTP::Packet &packet) {
  RTP::toKXSC &depacketizer = depacketizers[track];
  // Set again for each packet, since the lookup above may just have created the depacketizer, and
  // before addRTP so that they are in place while it runs.
  depacketizer.setCallbacks(
      [this](const KXSC::Packet &media) {
        if (packetHandler) packetHandler(media);
      },
      [this, track](uint64_t, const std::string &init) { updateInit(track, init); });
  depacketizer.addRTP(packet);
}

size_t State::getTrackNoForChannel(uint8_t channel) const {
  for (const auto &[index, track] : tracks) {
    // With channels 2-3 a track is found by 2 and not by 3. A track on UDP holds kNotInterleaved,
    // which no uint8_t can equal.
    if (track.interleavedChannel == channel) return index;
  }
  return kNoTrack;
}

void State::setPicture(uint64_t track, uint64_t width, uint64_t height, double fps) {
  tracks[track].videoFps = fps;
  targetMeta->setWidth(track, width);
  targetMeta->setHeight(track, height);
  // The frame rate is stored in thousandths, so 12.5 becomes 12500.
  targetMeta->setFpks(track, static_cast<uint64_t>(fps * 1000));
}

void State::updateH264Init(uint64_t track) {
  const std::string &sps = tracks[track].h264Sps, &pps = tracks[track].h264Pps;
  if (!RTP::isAvcSps(sps) || !RTP::isAvcPps(pps)) {
    VESK_LOG(Medium, "Aborted meta fill for h264 track %" PRIu64 ": no SPS and PPS", track);
    return;
  }
  // If the SPS does not parse, the picture's size and rate stay as they were, and the init data is
  // still made from the two units.
  if (const h264::sequenceParameterSet parsed(sps.data(), sps.size()); parsed)
    setPicture(track, parsed.width, parsed.height, parsed.fps);
  updateInit(track, RTP::makeAvcc(sps, pps));
  // Comes last, so that targetMeta already holds the new picture and init data when it is handed
  // over.
  depacketizers[track].setProperties(*targetMeta, track);
}

void State::updateH265Init(uint64_t track) {
  const h265::initData &sets = tracks[track].hevcParameterSets;
  if (!sets.haveRequired()) {
    VESK_LOG(Medium, "Aborted meta fill for hevc track %" PRIu64 ": no info nal unit", track);
    return;
  }
  updateInit(track, sets.generateHVCC());
  const h265::metaInfo picture = sets.getMeta();
  setPicture(track, picture.width, picture.height, picture.fps);
  depacketizers[track].setProperties(*targetMeta, track);
}

void State::updateInit(uint64_t track, const std::string &init) { targetMeta->setInit(track, init); }

void State::reinitSDP() {
  depacketizers.clear();
  for (const auto &[index, track] : tracks) {
    VESK_LOG(Info, "Removing track %" PRIu64 ":%s", index, targetMeta->getTrackIdentifier(index).c_str());
    if (targetMeta->getID(index) == kNoTrack) {
      VESK_LOG(Warn, "TrackID was invalid");
    } else {
      targetMeta->removeTrack(index);
    }
  }
  tracks.clear();
  // Without this, replies for the next description would skip its tracks with low indexes.
  firstUnanswered = 0;
}

} // namespace SDP
