// Which tracks an output sends: the client's selectors, the connector's capabilities and the order of preference.
//
// Selection never fails. What is unsuitable or not understood selects fewer tracks.
#pragma once

#include "base/json.h"

#include <atomic>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace KXSC {
class Meta;
}

namespace Util {

enum trackSortOrder : uint32_t {
  /// The same as `SortOptimal`.
  SortDefault,
  SortLowestBpsFirst,
  SortHighestBpsFirst,
  SortLowestIndexFirst,
  SortHighestIndexFirst,
  SortLowestResFirst,
  SortHighestResFirst,
  SortOptimal,
};

/// Whom the exceptions of a connector's capabilities are judged for: a user agent, or any client that none of their
/// lists of agents names. An empty user agent passes them all. It views the agent's text, so it is made for a call.
class Client {
public:
  Client(const char *agent = "") : agent_(agent) {}
  Client(const std::string &agent) : agent_(agent) {}
  /// Of the exceptions, only the rules without a list apply to it.
  static Client unnamed();
  /// The client of a request with this user agent. One that sends none is named by no list, and is not let past
  /// the rules that hold for everybody.
  static Client ofRequest(const std::string &agent) { return agent.empty() ? unnamed() : Client(agent); }

  /// Whether a list of rules such as [["blacklist", ["Mozilla/"]]] lets it pass. The last rule that applies decides.
  bool passes(const JSON::Value &rules) const;

private:
  std::string_view agent_;
  bool unnamed_ = false;
};

/// The order in which `wouldSelect` considers tracks.
extern std::atomic<trackSortOrder> defaultTrackSortOrder;

/// From a value of the option "default_track_sorting", such as "bps_lth".
std::optional<trackSortOrder> parseTrackSortOrder(std::string_view text);

/// Of equal bit rates or qualities the higher index comes first; of equal pictures and sample rates, the lower.
void sortTracks(const std::set<size_t> &tracks, const KXSC::Meta &meta, trackSortOrder order,
                std::list<size_t> &result);

/// The candidates of a type or codec (empty: all) that a selector picks: an index, "i" and an id, a keyword such as
/// "maxbps" or "stereo", a comparison such as ">2mbps" or "~1280x720", a codec, a language, a resolution, or a
/// comma-separated list whose "!" pieces remove and whose "|" pieces filter. An index need not be a candidate.
std::set<size_t> pickTracks(const KXSC::Meta &meta, const std::set<size_t> &candidates, const std::string &type,
                            const std::string &selector);

/// The tracks that a connector with these capabilities can send to that user agent.
std::set<size_t> getSupportedTracks(const KXSC::Meta &meta, const JSON::Value &capa, const std::string &type = "",
                                    Client userAgent = {});

/// `pickTracks` among the supported tracks; "!x" alone means all but x.
std::set<size_t> findTracks(const KXSC::Meta &meta, const JSON::Value &capa, const std::string &type,
                            const std::string &selector, Client userAgent = {});

/// The tracks that the selectors under "audio", "video", "subtitle" and "meta" pick, with defaults for the other types
/// from the codec group that fits best. The seek target has no influence.
std::set<size_t> wouldSelect(const KXSC::Meta &meta, const std::map<std::string, std::string> &targetParams,
                             const JSON::Value &capa = {}, Client userAgent = {}, uint64_t seekTarget = 0);
/// The same for a query such as "audio=eng&video=none".
std::set<size_t> wouldSelect(const KXSC::Meta &meta, const std::string &selectors = "", const JSON::Value &capa = {},
                             Client userAgent = {});

/// Whether a user agent passes a list of rules; see `Client::passes`.
bool checkException(const JSON::Value &rules, const std::string &userAgent);

} // namespace Util
