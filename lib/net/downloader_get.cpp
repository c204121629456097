// GET transfers: one step function, and the drivers that repeat it.
#include "base/log.h"
#include "base/strings.h"
#include "base/threads.h"
#include "net/downloader.h"
#include "net/ev.h"

#include <algorithm>

namespace HTTP {
namespace {

constexpr size_t kBlockSize = 256 << 10;
// A looped transfer steps this often even when its socket is silent. Without the tick, a stall
// would go unnoticed, and a closed connection, which can raise no event, would not be replaced.
constexpr uint64_t kLoopTickMs = 250;

/// The first number of "bytes FIRST-LAST/TOTAL".
std::optional<uint64_t> rangeStart(std::string_view contentRange) {
  // From "bytes 500-999/1234" this takes 500. An empty header gives nullopt, which equals no
  // offset, so judgeResponse refuses a 206 that does not say where it starts.
  const size_t digit = contentRange.find_first_of("0123456789");
  if (digit >= contentRange.find('-')) return std::nullopt;
  return Util::leadingInteger(contentRange.substr(digit));
}

/// Its last number; 0 when the server does not know it.
uint64_t rangeTotal(std::string_view contentRange) {
  return std::max<int64_t>(Util::leadingInteger(contentRange.substr(contentRange.rfind('/') + 1)), 0);
}

// The default callback is recognised by its address and becomes an empty function, which makes the
// transfer collect in the parser's body. Another callback is captured by reference and must
// outlive the transfer, as it does in the blocking calls that use this.
BodyCallback consumerOf(Util::DataCallback &callback) {
  if (&callback == &Util::defaultDataCallback) return nullptr;
  return [&callback](const char *data, size_t length) { callback.dataCallback(data, length); };
}

} // namespace

bool Downloader::getNonBlocking(const URL &url, uint8_t depth, const std::string &method) {
  return startTransfer(url, method, {.depth = depth});
}

bool Downloader::getRangeNonBlocking(const URL &url, uint64_t start, uint64_t end) {
  return startTransfer(url, "GET", {.ranged = true, .start = start, .end = end, .depth = kDepth});
}

bool Downloader::startTransfer(const URL &url, const std::string &method, const Transfer &fresh) {
  if (!canRequest(url)) return false;
  beginOperation();
  currentUrl = url;
  transfer = fresh;
  transfer.running = true;
  requestRest(method);
  return true;
}

/// Asks for what the consumer still lacks, as nearly as the server allows.
void Downloader::requestRest(const std::string &method) {
  // A Range left by an earlier request must not reach this one. With start 1000, end 2000 and 300
  // bytes delivered, the new value is "bytes=1300-1999", as the header counts its last byte in;
  // with end 0 it is "bytes=1300-".
  extraHeaders.erase("Range");
  if (transfer.ranged || (transfer.resumable && transfer.delivered))
    setHeader("Range", "bytes=" + std::to_string(transfer.start + transfer.delivered) + "-" +
                           (transfer.end ? std::to_string(transfer.end - 1) : ""));
  // The parser that holds the collected body also takes the new request, so the body is set aside
  // and then put back for later bytes to follow it.
  std::string collected = transfer.delivered ? std::move(parser.body) : "";
  sendHead(currentUrl, method);
  parser.body = std::move(collected);
  transfer.bodyUse = BodyUse::Undecided;
}

bool Downloader::reconnect(bool collecting) {
  // A consumer that holds half an error page cannot be given anything that fits behind it.
  if (!collecting && transfer.delivered && transfer.bodyUse == BodyUse::Deliver && !isOk()) return false;
  const std::string shown = currentUrl.getLogUrl();
  if (transfer.reconnects >= retryCount) {
    VESK_LOG(Fail, "Exceeded retry limit while retrieving %s (%u/%u)", shown.c_str(), transfer.reconnects, retryCount);
    return false;
  }
  const uint32_t attempt = ++transfer.reconnects;
  VESK_LOG_AT(attempt <= 2 ? Util::LogLevel::Medium : Util::LogLevel::Info, "%s %s (%u/%u)",
              attempt == 1 ? "Retrieving" : "Lost connection while retrieving", shown.c_str(), attempt, retryCount);
  // The next answer may differ from the one that broke off, and our own collection can simply start over.
  if (collecting && !transfer.resumable) transfer.delivered = 0;
  // Each resume may be redirected or challenged afresh.
  if (transfer.resumable) transfer.depth = kDepth;
  // If a consumer already has bytes and the server cannot resume, this asks for the whole resource
  // again; delivered keeps its value, and judgeResponse has the leading bytes skipped.
  requestRest("GET");
  return true;
}

/// Plain body bytes go from the socket to `landing`; heads and chunk sizes go by way of the receive buffer.
Downloader::Arrival Downloader::receive(std::span<char> landing) {
  Arrival arrival;
  const uint64_t ahead = parser.bodyBytesAhead();
  // Bytes that still sit in the receive buffer come before those in the socket, so the direct way
  // is open when that buffer is empty. The read stops at the bytes known to be body, short of a
  // following chunk size.
  if (ahead && !getSocket().Received().size()) {
    arrival.count = getSocket().iread(landing.data(), std::min<uint64_t>(ahead, landing.size()), MSG_DONTWAIT);
    arrival.direct = {landing.data(), arrival.count};
    std::string_view bytes = arrival.direct;
    // The bytes are already in place; the parser sees them to keep count. A body that runs until
    // the connection closes is not ended by them, so readResponse has to decide that.
    arrival.complete = parser.parse(bytes, [](const char *, size_t) {}) && !parser.runsUntilClose();
  } else {
    arrival.count = receiveBuffered();
  }
  if (!arrival.complete)
    arrival.complete = readResponse([&](const char *data, size_t length) { arrival.gathered.append(data, length); });
  return arrival;
}

Downloader::BodyUse Downloader::judgeResponse() {
  if (asksFollowUp()) return BodyUse::Discard;
  transfer.unwanted = 0;
  if (!isOk()) {
    if (transfer.delivered) return BodyUse::Unusable;
    transfer.resumable = false;
    return deliverErrorBodies ? BodyUse::Deliver : BodyUse::Discard;
  }
  const uint64_t wanted = transfer.start + transfer.delivered;
  const bool partial = getStatusCode() == 206;
  // After start 1000 and 300 bytes delivered, wanted is 1300. A 206 has to begin exactly there; a
  // 200 begins at byte 0, so its first 1300 bytes are skipped.
  if (partial && rangeStart(parser.GetHeader("Content-Range")) != wanted) return BodyUse::Unusable;
  transfer.unwanted = partial ? 0 : wanted;
  transfer.resumable = partial || acceptsRanges();
  return BodyUse::Deliver;
}

/// Cuts body bytes down to those for the consumer, and counts them as delivered.
std::string_view Downloader::wantedPart(std::string_view bytes) {
  if (transfer.bodyUse != BodyUse::Deliver) return {};
  const size_t skipped = std::min<uint64_t>(transfer.unwanted, bytes.size());
  transfer.unwanted -= skipped;
  bytes.remove_prefix(skipped);
  // A server that ignores the range sends on past its end. With start 100, end 200 and 90 bytes
  // delivered, 10 of the next 50 are kept. An error page is not part of the range and stays whole.
  if (transfer.end && isOk()) bytes = bytes.substr(0, transfer.end - transfer.start - transfer.delivered);
  transfer.delivered += bytes.size();
  // Gain pays back the retries only where the next attempt goes on from here. Otherwise a server
  // that breaks off at the same place each time could be asked forever.
  if (!bytes.empty() && transfer.resumable) transfer.reconnects = 0;
  return bytes;
}

/// Ends or continues the transfer, as far as the response calls for it.
void Downloader::settleResponse(bool responseComplete) {
  const bool delivering = transfer.bodyUse == BodyUse::Deliver;
  const uint64_t reached = transfer.start + transfer.delivered;
  const bool rangeFilled = delivering && isOk() && transfer.end && reached >= transfer.end;
  // A server may answer with less than the range that was asked for.
  const bool capped = responseComplete && delivering && !rangeFilled && getStatusCode() == 206 &&
                      reached < rangeTotal(parser.GetHeader("Content-Range"));
  // A capped response that starts at the byte reached has brought nothing, and asking again could
  // repeat without end. A full response that ends with bytes still to skip is shorter than the
  // offset wanted.
  const bool fruitless = capped ? rangeStart(parser.GetHeader("Content-Range")) == reached
                                : responseComplete && delivering && transfer.unwanted;
  if (transfer.bodyUse == BodyUse::Unusable || fruitless) {
    VESK_LOG(Fail, "Response %u for %s does not go on from byte %" PRIu64, getStatusCode(),
             currentUrl.getLogUrl().c_str(), reached);
    giveUp();
    return;
  }
  if (!responseComplete && !rangeFilled) return;
  // When the range fills before the response ends, the rest of the body is still on its way, so
  // the connection is not released for another request.
  if (responseComplete) releaseConnection();
  if (capped) {
    requestRest("GET");
  } else if (!shouldContinue()) {
    transfer.running = false;
    transfer.completed = true;
  } else if (const auto next = followUp(currentUrl, transfer.depth)) {
    --transfer.depth;
    currentUrl = *next;
    requestRest("GET");
  } else {
    // Completed stays false here, which is how the drivers tell failure from success.
    transfer.running = false;
  }
}

void Downloader::giveUp() {
  transfer.running = false;
  getSocket().close(0);
}

/// Stops a transfer that is no longer wanted, and cuts one that has stalled so that the next step reconnects.
void Downloader::supervise(size_t arrived) {
  const Wait verdict = checkProgress(arrived);
  if (verdict == Wait::Abandoned) return;
  if (verdict != Wait::Going) {
    if (verdict != Wait::Stopped) VESK_LOG(Warn, "Download aborted by callback");
    giveUp();
  } else if (getSocket() && hasStalled()) {
    VESK_LOG(Fail, "Timeout while retrieving %s (%u/%u)", currentUrl.getLogUrl().c_str(),
             std::max(transfer.reconnects, 1u), retryCount);
    getSocket().close(0);
  }
}

bool Downloader::continueNonBlocking(const PositionCallback &, const BodyCallback &body, std::span<char> landing) {
  if (transfer.running && !getSocket() && !reconnect(!body)) transfer.running = false;
  if (!transfer.running) return true;

  if (landing.empty() && !block) block = std::make_shared_for_overwrite<char[]>(kBlockSize);
  // The bytes given to the callback may lie in this block. The extra owner keeps it alive if the
  // callback destroys the client.
  const auto keptForCallback = block;
  const Arrival arrival = receive(landing.empty() ? std::span(block.get(), kBlockSize) : landing);
  if (transfer.bodyUse == BodyUse::Undecided && parser.headComplete() && !parser.failed())
    transfer.bodyUse = judgeResponse();
  const std::string_view bytes = wantedPart(arrival.direct.empty() ? arrival.gathered : arrival.direct);
  if (!body) parser.body += bytes;
  settleResponse(arrival.complete);

  // The owner's code runs last, when nothing is half done that it could upset.
  const Ticket ticket(*this);
  if (body && !bytes.empty()) body(bytes.data(), bytes.size());
  if (ticket.valid() && transfer.running) supervise(arrival.count);
  // The ticket is asked first, as transfer is gone with a destroyed client; true then stops the
  // driver's loop before it touches the client.
  return ticket.destroyed() || !transfer.running;
}

bool Downloader::runTransfer(const BodyCallback &body) {
  const std::string shown = currentUrl.getLogUrl();
  const Ticket ticket(*this);
  while (!continueNonBlocking(nullptr, body)) waitForData();
  if (ticket.destroyed()) return false;
  if (!completed()) VESK_LOG(Fail, "Could not retrieve %s", shown.c_str());
  return completed();
}

bool Downloader::get(const URL &url, const PositionCallback &, const BodyCallback &body, const std::string &method,
                     uint8_t depth) {
  return getNonBlocking(url, depth, method) && runTransfer(body);
}

bool Downloader::get(const URL &url, const std::string &method, uint8_t depth, Util::DataCallback &callback) {
  return get(url, nullptr, consumerOf(callback), method, depth);
}

bool Downloader::get(const std::string &text, Util::DataCallback &callback) {
  return get(URL(text), "GET", kDepth, callback);
}

bool Downloader::getRange(const URL &url, uint64_t start, uint64_t end, Util::DataCallback &callback) {
  return getRangeNonBlocking(url, start, end) && runTransfer(consumerOf(callback));
}

void Downloader::getEventLooped(Event::Loop &loop, const URL &url, uint8_t depth, std::function<void()> onSuccess,
                                std::function<void()> onFail, const PositionCallback &position,
                                const BodyCallback &body) {
  resetEventVars();
  if (!getNonBlocking(url, depth)) {
    if (onFail) onFail();
    return;
  }
  // A body callback without a position callback is dropped, and the body then collects in data().
  looped = {
      .loop = &loop, .onSuccess = std::move(onSuccess), .onFail = std::move(onFail), .body = position ? body : nullptr};
  looped.interval = loop.addInterval(
      [this] {
        continueEventLooped();
        return kLoopTickMs;
      },
      kLoopTickMs);
  watchSocket();
}

void Downloader::continueEventLooped() {
  if (!looped.loop) return;
  const Ticket ticket(*this);
  // The callback runs from a copy, because it may reset looped and would otherwise destroy the
  // function that is being executed.
  const bool over = continueNonBlocking(nullptr, BodyCallback(looped.body));
  if (ticket.destroyed() || !looped.loop) return;
  if (!over) return watchSocket();
  // The report is moved out and looped cleared before it runs, so that it may start another looped
  // GET or destroy the client.
  const auto report = std::move(completed() ? looped.onSuccess : looped.onFail);
  resetEventVars();
  if (report) report();
}

void Downloader::watchSocket() {
  const int socket = getSocket().getSocket();
  if (socket == looped.socket) return;
  if (looped.socket >= 0) looped.loop->remove(looped.socket);
  looped.socket = socket;
  if (socket < 0) return;
  looped.loop->remove(socket);
  looped.loop->addSocket(socket, [this](void *) { continueEventLooped(); });
}

// A second call does nothing, as the first clears loop. The transfer itself keeps its state, and
// continueNonBlocking can still drive it.
void Downloader::resetEventVars() {
  if (!looped.loop) return;
  if (looped.socket >= 0) looped.loop->remove(looped.socket);
  looped.loop->removeInterval(looped.interval);
  looped = {};
}

} // namespace HTTP
