// Small things that the playlist units share. Internal to them.
#pragma once

#include "base/encode.h"
#include "stream/kxsc_meta.h"

namespace HLS {

/// `a - b`, or 0 where that would be negative.
inline uint64_t minusOrZero(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

inline bool holds(const KXSC::Fragments &fragments, uint64_t fragment) {
  return fragment >= fragments.getFirstValid() && fragment < fragments.getEndValid();
}

/// 0 for a fragment that still grows, and for one that is not there.
inline uint64_t durationOf(const KXSC::Fragments &fragments, uint64_t fragment) {
  return holds(fragments, fragment) ? fragments.getDuration(fragment) : 0;
}

/// 0 for a fragment that is not there.
inline uint64_t startOf(const KXSC::Fragments &fragments, const KXSC::Keys &keys, uint64_t fragment) {
  return holds(fragments, fragment) ? keys.getTime(fragments.getFirstKey(fragment)) : 0;
}

/// The token as a query parameter; nothing without one.
inline std::string tokenParameter(const std::string &token, char separator = '&') {
  return token.empty() ? "" : separator + ("tkn=" + Encodings::URL::encode(token));
}

} // namespace HLS
