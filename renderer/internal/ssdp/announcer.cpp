/*
 * Announces the renderer over SSDP at a fixed interval until the context ends, then says goodbye
 * for the same targets on the same socket.
 */
#include "log/log.h"
#include "netutil/address.h"
#include "ssdp/messages.h"
#include "ssdp/ssdp.h"

namespace Renda::ssdp {

std::optional<in_addr> advertisedLocalAddr(std::string_view baseURL) {
  const size_t scheme = baseURL.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  baseURL.remove_prefix(scheme + 3);
  return netutil::parseIPv4(netutil::hostOf(baseURL.substr(0, baseURL.find('/'))));
}

void Announce(const RunContext &ctx, const std::string &baseURL, const std::string &udn, const std::string &server) {
  const auto [conn, error] = dialAnnounce(advertisedLocalAddr(baseURL));
  if (error) return log::CtxError(ctx, "SSDP announce socket: %v", error);
  const auto targets = announcedTargets(udn);
  // The first round goes out before any wait, even when the context has already ended.
  do {
    for (const responseTarget &target : targets) conn->Write(buildAlive(baseURL, server, target));
  } while (ctx.sleepUntil(Clock::now() + announceInterval));
  for (const responseTarget &target : targets) conn->Write(buildByebye(target));
  conn->Close();
}

} // namespace Renda::ssdp
