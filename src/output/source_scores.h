// How well a delivery method suits a stream, and the order of sources that follows from it.
#pragma once

#include "stream/kxsc_meta.h"

#include <vector>

namespace Vesk {

/// The member "score" of a source: what the method's description comes to for these tracks.
JSON::Value rawScores(const JSON::Value &method, const JSON::Value &settings, const KXSC::Meta &meta,
                      const std::set<size_t> &tracks);

/// Weighs each source's raw scores against the others' into "scores_result" and their sum "s", and sorts by that.
void rank(std::vector<JSON::Value> &sources);

} // namespace Vesk
