// The language in which a client picks tracks.
#include "stream/track_selection.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/util.h"
#include "codec/h264_units.h"
#include "codec/iso639.h"
#include "mp4/avcc.h"
#include "stream/kxsc_meta.h"

#include <algorithm>
#include <charconv>

namespace Util {

namespace {

using Tracks = std::set<size_t>;

bool isOfType(const KXSC::Meta &meta, size_t track, const std::string &type) {
  return type.empty() || meta.getType(track) == type || meta.getCodec(track) == type;
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::find(words, text) != words.end();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

/// Takes the digits off the front of `text`; nothing when there are none, or too many.
std::optional<uint64_t> takeNumber(std::string_view &text) {
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  text.remove_prefix(end - text.data());
  return error == std::errc() ? std::optional(number) : std::nullopt;
}

uint32_t leadingNumber(std::string_view text) { return static_cast<uint32_t>(takeNumber(text).value_or(0)); }

/// In bytes per second, from a text in bits such as "500kbps". A rate of 0 counts as none.
std::optional<uint64_t> parseBitRate(std::string_view text) {
  const uint32_t unit = contains(text, "mbps") ? 1024 * 1024 : contains(text, "kbps") ? 1024 : contains(text, "bps");
  const uint32_t bits = leadingNumber(text) * unit;
  return bits ? std::optional(bits / 8) : std::nullopt;
}

/// From a text such as "1280x720".
std::optional<uint32_t> parsePixelCount(std::string_view text) {
  const auto width = takeNumber(text);
  if (!width || !text.starts_with('x')) return std::nullopt;
  text.remove_prefix(1);
  const auto height = takeNumber(text);
  return height ? std::optional(static_cast<uint32_t>(*width * *height)) : std::nullopt;
}

uint64_t distance(uint64_t a, uint64_t b) { return std::max(a, b) - std::min(a, b); }

/// One lower-case selector that is neither a list nor an index, over the candidates of the wanted type. Each family
/// of forms gives nothing for a text that is not one of them.
class Selector {
public:
  Selector(const KXSC::Meta &meta, const Tracks &candidates, const std::string &type, std::string_view text)
      : meta(meta), type(type), text(text), matching(candidates) {
    std::erase_if(matching, [&](size_t track) { return !isOfType(meta, track, type); });
  }

  Tracks evaluate() const {
    for (const auto family : {&Selector::byPlace, &Selector::byComparison, &Selector::byBitRate, &Selector::bySound,
                              &Selector::byPicture}) {
      if (auto tracks = (this->*family)()) return *tracks;
    }
    return byName();
  }

private:
  std::optional<Tracks> byPlace() const {
    if (text == "all" || text == "*") return matching;
    if (text == "first") return lowest([](size_t track) { return track; });
    if (text == "last") return lowest([](size_t track) { return ~track; });
    if (text == "source") return where([&](size_t track) { return meta.getSourceTrack(track) == KXSC::kNoTrack; });
    return std::nullopt;
  }

  std::optional<Tracks> byComparison() const {
    const bool above = text.starts_with('>');
    if (!above && !text.starts_with('<')) return std::nullopt;
    const auto beyond = [above](uint64_t value, uint64_t limit) { return above ? value > limit : value < limit; };
    if (const auto limit = parseBitRate(text.substr(1))) {
      return where([&](size_t track) { return beyond(meta.getBps(track), *limit); });
    }
    if (const uint32_t limit = parsePixelCount(text.substr(1)).value_or(0)) {
      return where([&](size_t track) { return beyond(pixels(track), limit); });
    }
    return std::nullopt;
  }

  std::optional<Tracks> byBitRate() const {
    const auto bps = [&](size_t track) { return meta.getBps(track); };
    if (auto tracks = byExtreme("bps", bps)) return tracks;
    if (const auto ceiling = text.starts_with("max<") ? parseBitRate(text.substr(4)) : std::nullopt) {
      return lowest([&](size_t track) { return std::pair(bps(track) > *ceiling, distance(bps(track), *ceiling)); });
    }
    if (const auto target = parseBitRate(text))
      return lowest([&](size_t track) { return distance(bps(track), *target); });
    return std::nullopt;
  }

  std::optional<Tracks> bySound() const {
    if (!allows("audio")) return std::nullopt;
    if (text == "surround") return where([&](size_t track) { return meta.getChannels(track) > 2; });
    const uint32_t channels = text == "mono"         ? 1
                              : text == "stereo"     ? 2
                              : contains(text, "ch") ? leadingNumber(text)
                                                     : 0;
    if (channels) return where([&](size_t track) { return meta.getChannels(track) == channels; });
    return std::nullopt;
  }

  std::optional<Tracks> byPicture() const {
    if (!allows("video")) return std::nullopt;
    if (text == "bframes") return where([&](size_t track) { return meta.hasBFrames(track); });
    if (text == "mono") return where([&](size_t track) { return isMonochrome(track); });
    if (const auto target = text.starts_with('~') ? parsePixelCount(text.substr(1)) : std::nullopt) {
      return lowest([&](size_t track) { return distance(pixels(track), *target); });
    }
    return byExtreme("res", [&](size_t track) { return pixels(track); });
  }

  Tracks byName() const {
    const std::string name = text.size() == 2 ? Encodings::ISO639::twoToThree(std::string(text)) : std::string(text);
    uint32_t width = 0, height = 0;
    const bool isResolution = allows("video") && parseResolutionString(name, width, height);
    return where([&](size_t track) {
      return meta.getLang(track) == name || lowerCased(meta.getCodec(track)) == name ||
             (isResolution && meta.getWidth(track) == width && meta.getHeight(track) == height);
    });
  }

  /// "highbps", "minres" and their like. A track without the property is never the highest.
  std::optional<Tracks> byExtreme(std::string_view suffix, const std::function<uint64_t(size_t)> &property) const {
    if (!text.ends_with(suffix)) return std::nullopt;
    const std::string_view word = text.substr(0, text.size() - suffix.size());
    if (isOneOf(word, {"low", "worst", "min"})) return lowest(property);
    if (!isOneOf(word, {"high", "best", "max"})) return std::nullopt;
    Tracks highest = lowest([&](size_t track) { return ~property(track); });
    std::erase_if(highest, [&](size_t track) { return !property(track); });
    return highest;
  }

  template <typename Test>
  Tracks where(Test test) const {
    Tracks tracks = matching;
    std::erase_if(tracks, std::not_fn(test));
    return tracks;
  }

  /// The earliest of the tracks that cost least.
  template <typename Cost>
  Tracks lowest(Cost cost) const {
    return matching.empty() ? Tracks() : Tracks{*std::ranges::min_element(matching, {}, cost)};
  }

  bool allows(std::string_view trackType) const { return type.empty() || type == trackType; }
  uint32_t pixels(size_t track) const { return meta.getWidth(track) * meta.getHeight(track); }

  bool isMonochrome(size_t track) const {
    if (meta.getCodec(track) != "H264") return false;
    MP4::AVCC record;
    record.setPayload(meta.getInit(track));
    return record.getSPSLen() && h264::spsUnit(record.getSPS(), record.getSPSLen()).chroma_format_idc == 0;
  }

  const KXSC::Meta &meta;
  const std::string &type;
  const std::string_view text;
  Tracks matching;
};

Tracks pickList(const KXSC::Meta &meta, const Tracks &candidates, const std::string &type, const std::string &list) {
  std::deque<std::string> pieces;
  splitString(list, ',', pieces);
  Tracks result;
  for (const std::string &piece : pieces) {
    if (piece.starts_with('!')) {
      for (const size_t track : pickTracks(meta, result, type, piece.substr(1))) result.erase(track);
    } else if (piece.starts_with('|')) {
      result = pickTracks(meta, result, type, piece.substr(1));
    } else {
      result.merge(pickTracks(meta, candidates, type, piece));
    }
  }
  return result;
}

Tracks pickIndex(const KXSC::Meta &meta, const std::string &type, size_t track) {
  if (!meta.trackValid(track)) {
    VESK_LOG(Warn, "Track %zu does not exist in stream, cannot select", track);
    return {};
  }
  if (isOfType(meta, track, type)) return {track};
  VESK_LOG(Warn, "Track %zu is not %s (%s/%s), cannot select", track, type.c_str(), meta.getType(track).c_str(),
           meta.getCodec(track).c_str());
  return {};
}

} // namespace

Tracks pickTracks(const KXSC::Meta &meta, const Tracks &candidates, const std::string &type,
                  const std::string &selector) {
  if (isOneOf(selector, {"", "-1", "none"})) return {};
  if (contains(selector, ",")) return pickList(meta, candidates, type, selector);
  if (const int64_t index = leadingInteger(selector); std::to_string(index) == selector) {
    return pickIndex(meta, type, static_cast<size_t>(index));
  }
  const std::string text = lowerCased(selector);
  std::string_view afterLetter = std::string_view(text).substr(1);
  if (const auto id = text.starts_with('i') ? takeNumber(afterLetter) : std::nullopt) {
    Tracks tracks = candidates;
    std::erase_if(tracks, [&](size_t track) { return meta.getID(track) != *id; });
    return tracks;
  }
  return Selector(meta, candidates, type, text).evaluate();
}

} // namespace Util
