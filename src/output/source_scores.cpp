/*
 * Scores the ways to fetch a stream and sorts them. First rawScores measures one method in its own
 * units, such as ms or percent. Once every source has its raw scores, rank finds the range of each
 * score over the whole list, turns each value into a share of that score's configured weight, and
 * adds the shares up in "s". A source's points therefore depend on the others in the list.
 */
#include "output/source_scores.h"

#include "base/strings.h"
#include "connector/stream_config.h"

#include <algorithm>

namespace Vesk {

namespace {

/// The range that one score is seen to take.
struct minMax {
  const char *name;
  double min, max;
  bool lowerIsBetter;

  void note(double value) {
    min = std::min(min, value);
    max = std::max(max, value);
  }
  uint64_t weigh(double value, uint64_t weight) const {
    // With no spread the score cannot tell sources apart, and the division below would be 0 by 0.
    if (min == max) return weight / 2;
    const double fraction = (value - min) / (max - min);
    // Where lower is better, 250 in a range of 0 to 1000 with a weight of 8 gives 6. Fractions of
    // a point are cut off.
    return static_cast<uint64_t>(static_cast<double>(weight) * (lowerIsBetter ? 1 - fraction : fraction));
  }
};

// Ranges only widen from here. For "ttff", 200 ms against 300 ms is at most a tenth of the weight,
// since the range is never narrower than 0 to 1000. Where min starts above max, the values seen
// set both ends: an "abr" of 10 everywhere gives 10 to 10, and so half the weight.
constexpr minMax kStartingRanges[] = {{"ttff", 0, 1000, true},      {"latency", 0, 5000, true},
                                      {"abr", 10, 0, false},        {"bw", 1, 0, true},
                                      {"control", 10, 0, false},    {"stability", 10, 0, false},
                                      {"cpu_server", 10, 0, false}, {"permissibility", 10, 0, false}};

template <typename Measure>
uint64_t sumOver(const std::set<size_t> &tracks, Measure measure) {
  uint64_t sum = 0;
  for (const size_t track : tracks) sum += measure(track);
  return sum;
}

/// In ms.
uint64_t timeToFirstFrame(const JSON::Value &method, const KXSC::Meta &meta, const std::set<size_t> &tracks) {
  const std::string &rule = method["ttff"].asStringRef();
  const uint64_t fixedMs = method["ttff_ms"].asInt();
  const uint64_t bytesPerSecond = sumOver(tracks, [&](size_t track) { return meta.getBps(track); });
  const uint64_t fillMs = bytesPerSecond ? method["ttff_bytes"].asInt() * 1000 / bytesPerSecond : 0;
  if (rule == "key") return meta.biggestFragment() / 2;
  if (rule == "ms") return fixedMs;
  if (rule == "bytes_or_ms") return bytesPerSecond ? std::min(fixedMs, fillMs) : fixedMs;
  if (rule == "segs") {
    const uint64_t needed = meta.biggestFragment() * method["ttff_segs"].asInt();
    // Three segments of 2000 ms need 6000 ms; with 4000 ms present, 2000 remain. Taking the
    // smaller value keeps the unsigned result from wrapping once enough is there.
    return needed - std::min(needed, meta.getDuration(meta.mainTrack()));
  }
  if (rule != "live_ms_vod_bytes") return 0;
  if (meta.getLive()) return fixedMs;
  if (method["ttff_bytes"].asStringRef() != "header") return fillMs;
  return sumOver(tracks, [&](size_t track) { return meta.parts(track).getPresent(); }) * method["bw"][2].asInt() / 5000;
}

int64_t latency(const JSON::Value &rule, const JSON::Value &settings, const KXSC::Meta &meta) {
  const std::string_view text = rule.asStringRef();
  // "frag*1.5" with a biggest fragment of 2000 ms gives 3000.
  if (text.starts_with("frag*"))
    return static_cast<int64_t>(meta.biggestFragment() * Util::leadingDouble(text.substr(5)));
  if (text.starts_with("opt_")) return settings[text.substr(4)].asInt();
  return rule.isInt() ? rule.asInt() : 0;
}

/// What a container adds to the media, in percent; 0 when unknown.
double overheadPercent(const JSON::Value &costs, const KXSC::Meta &meta, const std::set<size_t> &tracks) {
  const uint64_t perUnit = costs[size_t{0}].asInt(), unitSize = costs[1].asInt(), perPart = costs[2].asInt(),
                 perFragment = costs[4].asInt();
  const bool padsUnits = costs[3].asBool();
  uint64_t bytes = 0, overhead = 0;
  for (const size_t track : tracks) {
    const KXSC::Parts parts(meta.parts(track));
    overhead += perPart * parts.getValidCount() + perFragment * meta.fragments(track).getPresent();
    for (size_t part = parts.getFirstValid(), end = parts.getEndValid(); part < end; ++part) {
      // Rounds up: 1000 bytes in units of 184 take 6 units. If those are padded, 104 bytes of
      // filling are added to the cost of the units themselves.
      const uint64_t size = parts.getSize(part), units = unitSize ? (size + unitSize - 1) / unitSize : 0;
      bytes += size;
      overhead += perUnit * units + (padsUnits && units ? units * unitSize - size : 0);
    }
  }
  return bytes ? static_cast<double>(overhead) * 100 / static_cast<double>(bytes) : 0;
}

bool sourceCompare(const JSON::Value &a, const JSON::Value &b) {
  return std::pair(a["s"].asInt(), a["hrn"].asStringRef()) > std::pair(b["s"].asInt(), b["hrn"].asStringRef());
}

} // namespace

JSON::Value rawScores(const JSON::Value &method, const JSON::Value &settings, const KXSC::Meta &meta,
                      const std::set<size_t> &tracks) {
  JSON::Value scores;
  if (method.isMember("ttff")) scores["ttff"] = timeToFirstFrame(method, meta, tracks);
  if (method.isMember("latency") && !meta.getVod()) scores["latency"] = latency(method["latency"], settings, meta);
  scores["abr"] = method.isMember("abr") ? 10 : 0;
  // An unknown overhead is left out rather than stored as 0, which rank would reward as the
  // lowest.
  if (const double percent = method.isMember("bw") ? overheadPercent(method["bw"], meta, tracks) : 0; percent > 0)
    scores["bw"] = percent;
  for (const char *name : {"control", "stability", "cpu_server", "permissibility"})
    if (method.isMember(name)) scores[name] = method[name].asInt();
  return scores;
}

void rank(std::vector<JSON::Value> &sources) {
  // The range is a copy, so each call starts from the table's values. Points are added to "s", so
  // ranking the same list twice would count them twice.
  for (minMax range : kStartingRanges) {
    std::vector<JSON::Value *> scored;
    for (JSON::Value &source : sources) {
      if (!source["score"].isMember(range.name)) continue;
      scored.push_back(&source);
      range.note(source["score"][range.name].asDouble());
    }
    const uint64_t weight = Util::getGlobalConfig(std::string("weight_") + range.name).asInt();
    // A second pass, because no value can be weighed until the range has taken in all of them.
    for (JSON::Value *source : scored) {
      const uint64_t weighted = range.weigh((*source)["score"][range.name].asDouble(), weight);
      (*source)["scores_result"][range.name] = weighted;
      (*source)["s"] = (*source)["s"].asInt() + weighted;
    }
  }
  // Equal points fall back to "hrn" in descending order, and sources equal in both keep the order
  // in which they were added.
  std::ranges::stable_sort(sources, sourceCompare);
}

} // namespace Vesk
