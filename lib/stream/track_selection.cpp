#include "stream/track_selection.h"

#include "base/log.h"
#include "net/http_parser.h"
#include "stream/kxsc_meta.h"

#include <algorithm>
#include <vector>

namespace Util {

namespace {

using Tracks = std::set<size_t>;
using TargetParams = std::map<std::string, std::string>;

bool isBlocked(const JSON::Value &capa, const std::string &name, Client userAgent) {
  return !userAgent.passes(capa["exceptions"]["codec:" + name]);
}

/// One entry of a slot in the capabilities: a codec, or with "@" a type; "+" admits any number of tracks.
struct CodecPattern {
  CodecPattern(std::string_view text, const JSON::Value &capa, Client userAgent) {
    text.remove_prefix(namesType = text.starts_with('@'));
    text.remove_prefix(multi = text.starts_with('+'));
    name = text;
    blocked = isBlocked(capa, name, userAgent);
  }

  bool matches(const KXSC::Meta &meta, size_t track) const {
    return name == "*" || name == (namesType ? meta.getType(track) : meta.getCodec(track));
  }

  /// How many of these tracks it can take.
  size_t takes(const KXSC::Meta &meta, const Tracks &tracks) const {
    if (blocked) return 0;
    const size_t count = std::ranges::count_if(tracks, [&](size_t track) { return matches(meta, track); });
    return multi ? count : count > 0;
  }

  std::string name;
  bool namesType, multi, blocked;
};

/// One track position in a combination of tracks that a connector can send.
using Slot = std::vector<CodecPattern>;
using Group = std::vector<Slot>;

std::vector<Group> codecGroups(const JSON::Value &capa, Client userAgent) {
  std::vector<Group> groups;
  for (const JSON::Value &listedGroup : capa["codecs"].elements()) {
    Group &group = groups.emplace_back();
    for (const JSON::Value &listedSlot : listedGroup.elements()) {
      Slot &slot = group.emplace_back();
      for (const JSON::Value &text : listedSlot.elements()) slot.emplace_back(text.asStringRef(), capa, userAgent);
    }
  }
  return groups;
}

bool carriesCodec(const std::vector<Group> &groups, const KXSC::Meta &meta, size_t track) {
  for (const Group &group : groups) {
    for (const Slot &slot : group) {
      const auto first = std::ranges::find_if(slot, [&](const auto &pattern) { return pattern.matches(meta, track); });
      if (first != slot.end() && !first->blocked) return true;
    }
  }
  VESK_LOG(High, "Track %zu with codec %s not supported!", track, meta.getCodec(track).c_str());
  return false;
}

bool carriesEncryption(const JSON::Value &capa, const KXSC::Meta &meta, size_t track) {
  const std::string encryption = meta.getEncryption(track);
  // The key follows the scheme, and must stay out of the log.
  const std::string scheme = encryption.substr(0, encryption.find_first_of(":/"));
  if (encryption.empty() || std::ranges::count(capa["encryption"].elements(), scheme, &JSON::Value::asStringRef)) {
    return true;
  }
  VESK_LOG(Info, "Track %zu with encryption type %s not supported!", track, scheme.c_str());
  return false;
}

Tracks usableTracks(const KXSC::Meta &meta, const JSON::Value &capa, Client userAgent) {
  return capa ? getSupportedTracks(meta, capa, "", userAgent) : meta.getValidTracks(true);
}

std::string joined(const Tracks &tracks) {
  std::string text;
  for (const size_t track : tracks) text += (text.empty() ? "" : ", ") + std::to_string(track);
  return text;
}

/// The client's own choices, and the defaults that complete them.
class Selection {
public:
  Selection(const KXSC::Meta &meta, const TargetParams &params, const JSON::Value &capa, Client userAgent)
      : meta(meta), capa(capa), userAgent(userAgent), usable(usableTracks(meta, capa, "")) {
    for (const char *type : {"audio", "video", "subtitle", "meta"}) {
      const auto selector = params.find(type);
      if (selector == params.end() || selector->second.empty()) continue;
      manualTypes.insert(type);
      chosen.merge(findTracks(meta, capa, type, selector->second, userAgent));
    }
    std::erase_if(chosen, [this](size_t track) { return !usable.contains(track); });
  }

  Tracks withAllDefaults() {
    for (const size_t track : usable) {
      if (!isBlocked(capa, meta.getCodec(track), userAgent) && mayBeDefault(track)) chosen.insert(track);
    }
    return chosen;
  }

  Tracks withBestGroup() {
    const std::vector<Group> groups = codecGroups(capa, userAgent);
    const size_t best = bestGroup(groups);
    VESK_LOG(High, "Trying to fill: %s", groupText(best).c_str());
    std::list<size_t> preferred;
    sortTracks(usable, meta, defaultTrackSortOrder, preferred);
    const bool hasSlots = best < groups.size() && !groups[best].empty();
    if (hasSlots) {
      for (const Slot &slot : groups[best]) fill(slot, preferred);
    }
    VESK_LOG(Medium, "Would select %zu out of %zu valid tracks: %s", chosen.size(), usable.size(),
             joined(chosen).c_str());
    if (chosen.empty() && !usable.empty() && hasSlots) {
      VESK_LOG(Warn, "Would select no tracks (%zu total) for stream!", usable.size());
    }
    return chosen;
  }

private:
  /// Of the groups that hold exactly the client's choices, the first that holds most tracks; else the first of all.
  size_t bestGroup(const std::vector<Group> &groups) const {
    size_t best = 0, bestScore = 0;
    for (size_t number = 0; number < groups.size(); ++number) {
      if (groups[number].empty()) continue;
      if (capacity(groups[number], chosen) != chosen.size()) {
        VESK_LOG(VeryHigh, "Not a match for currently selected tracks: %s", groupText(number).c_str());
      } else if (const size_t score = capacity(groups[number], usable); score > bestScore) {
        VESK_LOG(High, "Matched %zu: %s", chosen.size(), groupText(number).c_str());
        best = number;
        bestScore = score;
      }
    }
    return best;
  }

  size_t capacity(const Group &group, const Tracks &tracks) const {
    size_t count = 0;
    for (const Slot &slot : group) {
      for (const CodecPattern &pattern : slot) count += pattern.takes(meta, tracks);
    }
    return count;
  }

  bool isOccupied(const Slot &slot) const {
    bool occupied = false;
    for (const CodecPattern &pattern : slot) {
      const auto holder = std::ranges::find_if(chosen, [&](size_t track) { return pattern.matches(meta, track); });
      if (holder == chosen.end() || pattern.blocked) continue;
      VESK_LOG(Info, "Selected manually: %s", meta.getTrackIdentifier(*holder, true).c_str());
      occupied = true;
    }
    return occupied;
  }

  void fill(const Slot &slot, const std::list<size_t> &preferred) {
    bool occupied = isOccupied(slot);
    for (const size_t track : preferred) {
      const auto pattern = std::ranges::find_if(
          slot, [&](const CodecPattern &entry) { return (entry.multi || !occupied) && entry.matches(meta, track); });
      if (pattern == slot.end() || pattern->blocked || !mayBeDefault(track)) continue;
      chosen.insert(track);
      occupied = true;
    }
  }

  bool mayBeDefault(size_t track) const {
    if (manualTypes.contains(meta.getType(track))) return false;
    if (manualTypes.contains("subtitle") && meta.getCodec(track) == "subtitle") return false;
    const auto forbidsBFrames = [](const JSON::Value &method) { return method["nobframes"].asBool(); };
    return std::ranges::none_of(capa["methods"].elements(), forbidsBFrames) || !meta.hasBFrames(track);
  }

  std::string groupText(size_t number) const { return capa["codecs"][number].toString(); }

  const KXSC::Meta &meta;
  const JSON::Value &capa;
  const Client userAgent;
  const Tracks usable;
  std::set<std::string> manualTypes;
  Tracks chosen;
};

} // namespace

Client Client::unnamed() {
  Client client;
  client.unnamed_ = true;
  return client;
}

bool Client::passes(const JSON::Value &rules) const {
  if (agent_.empty() && !unnamed_) return true;
  const auto isInAgent = [&](const JSON::Value &fragment) {
    return !unnamed_ && agent_.find(fragment.asStringRef()) != std::string_view::npos;
  };
  bool allowed = true;
  for (const JSON::Value &rule : rules.elements()) {
    if (rule.elements().empty()) continue;
    const std::string &kind = rule[0].asStringRef();
    const bool inverted = kind == "whitelist_except" || kind == "blacklist_except";
    if (rule.size() == 1 || (rule[1].isArray() && std::ranges::any_of(rule[1].elements(), isInAgent) != inverted)) {
      allowed = kind == "whitelist" || kind == "whitelist_except";
    }
  }
  return allowed;
}

bool checkException(const JSON::Value &rules, const std::string &userAgent) { return Client(userAgent).passes(rules); }

Tracks getSupportedTracks(const KXSC::Meta &meta, const JSON::Value &capa, const std::string &type, Client userAgent) {
  const std::vector<Group> groups = codecGroups(capa, userAgent);
  Tracks supported;
  uint64_t newest = 0;
  for (const size_t track : meta.getValidTracks(true)) {
    if (!type.empty() && meta.getType(track) != type) continue;
    if (capa.isMember("codecs") && !carriesCodec(groups, meta, track)) continue;
    if (carriesEncryption(capa, meta, track)) supported.insert(track);
    newest = std::max(newest, meta.getLastms(track));
  }
  if (capa.isMember("maxdelay")) {
    const uint64_t oldest = newest - std::min<uint64_t>(capa["maxdelay"].asInt(), newest);
    std::erase_if(supported, [&](size_t track) { return meta.getLastms(track) < oldest; });
  }
  return supported;
}

Tracks findTracks(const KXSC::Meta &meta, const JSON::Value &capa, const std::string &type, const std::string &selector,
                  Client userAgent) {
  return pickTracks(meta, usableTracks(meta, capa, userAgent), type,
                    selector.starts_with('!') ? "all," + selector : selector);
}

Tracks wouldSelect(const KXSC::Meta &meta, const TargetParams &targetParams, const JSON::Value &capa, Client userAgent,
                   uint64_t) {
  Selection selection(meta, targetParams, capa, userAgent);
  return capa.isMember("codecs") ? selection.withBestGroup() : selection.withAllDefaults();
}

Tracks wouldSelect(const KXSC::Meta &meta, const std::string &selectors, const JSON::Value &capa, Client userAgent) {
  TargetParams targetParams;
  HTTP::parseVars(selectors, targetParams);
  return wouldSelect(meta, targetParams, capa, userAgent);
}

} // namespace Util
