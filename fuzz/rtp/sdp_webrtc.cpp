// A WebRTC offer. Our answer to it parses, and has as many sections.
#include "no_network.h"
#include "rtp/sdp_answer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  SDP::Answer answer;
  if (!answer.parseOffer({bytes, bytes + size})) return 0;
  answer.setDirection("sendonly");
  answer.candidates = {"192.0.2.1"};
  answer.fingerprint = "AB";
  answer.lossPrevention = RTP::kNack | RTP::kUlpFec;
  for (const char *type : {"video", "audio", "meta"}) answer.enableMedia(type, "H264,VP8,opus,JSON", "user", "word");
  const std::string text = answer.toString();
  SDP::Session written;
  // An empty answer is accepted. Any other must parse again and keep one media section for each
  // one offered, because offer and answer sections are paired by their position.
  if (!text.empty() && (!written.parseSDP(text) || written.media.size() != answer.offer.media.size())) std::abort();
  return 0;
}
