// Makes the renderer discoverable. Both operations run until their context ends, and log what keeps them from it.
#pragma once

#include "ssdp/packet_conn.h"

#include <functional>

namespace Renda::ssdp {

/// Multicasts "alive" now and every `announceInterval`, and "byebye" at the end.
void Announce(const RunContext &ctx, const std::string &baseURL, const std::string &udn, const std::string &server);
/// Answers searches, each after a random delay. Replies that still wait at the end are not sent.
void SearchResponder(const RunContext &ctx, const std::string &baseURL, const std::string &udn,
                     const std::string &server);

/// The URL's host, when that is an IPv4 literal.
std::optional<in_addr> advertisedLocalAddr(std::string_view baseURL);
/// From 0 up to, but not including, `mx` seconds.
std::chrono::nanoseconds uniformDelay(int mx);

// Replaceable while neither operation runs.
inline Clock::duration announceInterval = std::chrono::seconds(30);
inline Clock::duration searchReadDeadline = std::chrono::seconds(2);
inline size_t responderCap = 32;
inline std::function<OpenedConn(std::optional<in_addr> local)> dialAnnounce = dialGroup;
inline std::function<OpenedConn()> listenMulticast = listenToGroup;
inline std::function<std::chrono::nanoseconds(int mx)> randomDelay = uniformDelay;
inline std::function<void()> onDroppedSearch = [] {};

} // namespace Renda::ssdp
