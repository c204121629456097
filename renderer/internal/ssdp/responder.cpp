#include "log/log.h"
#include "ssdp/messages.h"
#include "ssdp/ssdp.h"

#include <map>
#include <random>

namespace Renda::ssdp {
namespace {

constexpr int kSocketBufferSize = 65536;
constexpr size_t kLongestDatagram = 8192;
constexpr std::chrono::milliseconds kPauseAfterError{100};

/// One thread does it all: a read lasts no longer than until the next reply is due.
struct Responder {
  struct Reply {
    std::string st;
    sockaddr_in searcher;
  };

  const RunContext &ctx;
  const std::string &baseURL;
  const std::string &udn;
  const std::string &server;
  packetConn &conn;
  std::multimap<Clock::time_point, Reply> pending;

  void run() {
    char buffer[kLongestDatagram];
    while (!ctx.ended()) {
      if (const Error error = conn.SetDeadline(readDeadline()))
        return log::CtxError(ctx, "set SSDP read deadline: %v", error);
      const auto [received, error] = conn.ReadFromUDP(buffer);
      if (error) ctx.sleepUntil(Clock::now() + kPauseAfterError);
      if (received) schedule({buffer, received->count}, received->sender);
      while (!ctx.ended() && !pending.empty() && pending.begin()->first <= Clock::now())
        send(pending.extract(pending.begin()).mapped());
    }
  }

  Clock::time_point readDeadline() const {
    const Clock::time_point latest = Clock::now() + searchReadDeadline;
    return pending.empty() ? latest : std::min(latest, pending.begin()->first);
  }

  void schedule(std::string_view datagram, const sockaddr_in &sender) {
    const auto search = parseMSearch(datagram, udn);
    if (!search) return;
    if (pending.size() >= responderCap) {
      onDroppedSearch();
      return log::CtxWarn(ctx, "dropping SSDP search response: responder limit reached");
    }
    pending.emplace(Clock::now() + randomDelay(search->mx), Reply{search->st, sender});
  }

  void send(const Reply &reply) {
    for (const auto &[st, usn] : searchedTargets(reply.st, udn)) {
      const Error error =
          conn.WriteToUDP(buildSearchResponse(baseURL, server, st, usn, std::time(nullptr)), reply.searcher);
      if (error && !ctx.ended()) log::CtxWarn(ctx, "write SSDP response: %v", error);
    }
  }
};

} // namespace

std::chrono::nanoseconds uniformDelay(int mx) {
  thread_local std::mt19937_64 random(std::random_device{}());
  const std::chrono::nanoseconds limit = std::chrono::seconds(mx);
  return std::chrono::nanoseconds(std::uniform_int_distribution<int64_t>(0, limit.count() - 1)(random));
}

void SearchResponder(const RunContext &ctx, const std::string &baseURL, const std::string &udn,
                     const std::string &server) {
  const OpenedConn opened = listenMulticast();
  if (opened.error) return log::CtxError(ctx, "listen SSDP multicast: %v", opened.error);
  packetConn &conn = *opened.value;
  if (const Error error = conn.SetReadBuffer(kSocketBufferSize)) log::CtxWarn(ctx, "set SSDP read buffer: %v", error);
  const std::stop_callback wake(ctx.stop, [&] { conn.Close(); });
  Responder{ctx, baseURL, udn, server, conn}.run();
}

} // namespace Renda::ssdp
