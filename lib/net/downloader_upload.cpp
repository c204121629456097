// POST, and the opening of a streamed PUT.
#include "base/log.h"
#include "base/strings.h"
#include "base/threads.h"
#include "base/timing.h"
#include "net/downloader.h"

namespace HTTP {
namespace {

constexpr int64_t kWriteTickMs = 100;
constexpr int64_t kPutAnswerMs = 5000;

// Through the signed cast, an end before its start shows as a small negative time instead of a
// huge one.
double milliseconds(uint64_t fromMicros, uint64_t toMicros) {
  return static_cast<int64_t>(toMicros - fromMicros) / 1e3;
}

/// The first line that arrives in time.
std::optional<std::string> awaitLine(Socket::Connection &connection, int64_t timeoutMs) {
  // One deadline covers the whole line, so bytes that trickle in do not prolong the wait. It also
  // ends when more than kMaxLine bytes hold no line break, which bounds the buffer.
  const int64_t deadline = Util::bootMS() + timeoutMs;
  Socket::Buffer &buffer = connection.Received();
  buffer.gatherLine();
  while (buffer.get().find('\n') == std::string::npos) {
    const int64_t left = deadline - Util::bootMS();
    if (left <= 0 || buffer.get().size() > Parser::kMaxLine || !connection.waitReadable(left)) return std::nullopt;
    connection.iread(buffer, MSG_DONTWAIT);
    buffer.gatherLine();
  }
  return buffer.get().substr(0, buffer.get().find_first_of("\r\n"));
}

bool awaitPutApproval(const std::string &shown, Socket::Connection &connection) {
  const auto line = awaitLine(connection, kPutAnswerMs);
  // In "HTTP/1.1 100 Continue" the first space is at 8, the five characters from there are " 100
  // ", and the log shows what follows them, "Continue".
  const size_t space = line ? line->find(' ') : std::string::npos;
  if (space != std::string::npos && !line->compare(space, 5, " 100 ")) {
    VESK_LOG(Info, "Server approved PUT request for %s: %s", shown.c_str(), line->c_str() + space + 5);
    connection.Received().clear();
    return true;
  }
  if (line)
    VESK_LOG(Info, "Server denied PUT request for %s: %s", shown.c_str(), line->c_str());
  else
    VESK_LOG(Warn, "No response to PUT request from server for %s", shown.c_str());
  // After a refusal or silence the connection is closed, so the caller cannot write a body that
  // the server has not agreed to.
  connection.close(0);
  return false;
}

} // namespace

/// The moments of one attempt, in microseconds.
struct Downloader::PostTimes {
  uint64_t start = Util::getMicros();
  uint64_t sent = 0;
  uint64_t firstByte = 0;

  std::string summary() const {
    const uint64_t now = Util::getMicros();
    // Without a first byte, the time since sending counts as wait. With start at 0, sent at 2000
    // and now at 5000 this gives 5.00 ms in all: 2.00 upload, 3.00 wait, 0.00 download.
    const uint64_t first = firstByte ? firstByte : now;
    return Util::formatString("%.2f ms (%.2f ms upload, %.2f ms wait, %.2f ms download)", milliseconds(start, now),
                              milliseconds(start, sent), milliseconds(sent, first), milliseconds(first, now));
  }
};

/// Writes the body straight from the caller's memory; false when the connection did not last.
bool Downloader::upload(std::string_view body, const PostTimes &times) {
  Socket::Connection &connection = getSocket();
  const bool wasBlocking = connection.isBlocking();
  // A blocking write could hold the thread beyond the checks for a stall or a stop.
  connection.setBlocking(false);
  for (size_t sent = 0; connection && (sent < body.size() || connection.sendingBlocked(1));) {
    // Sends nothing new, but lets queued bytes such as the request head go. The body waits until
    // that queue is empty, or it would overtake them.
    connection.send(nullptr, 0);
    const size_t count = connection.sendingBlocked(1) ? 0 : connection.iwrite(body.data() + sent, body.size() - sent);
    sent += count;
    stallWatch.count(count);
    if (count) continue;
    const bool stalled = stallWatch.stalled(dataTimeout);
    if (stalled)
      VESK_LOG(Fail, "Timeout during sending of POST body after %zu bytes and %.2fms!", sent,
               milliseconds(times.start, Util::getMicros()));
    if (stalled || Util::stopRequested()) connection.close(0);
    connection.waitWritable(kWriteTickMs);
  }
  connection.setBlocking(wasBlocking);
  return connection.connected();
}

/// Waits for the answer to one attempt, and logs how that went.
Downloader::Wait Downloader::awaitPostResponse(const char *shown, PostTimes &times) {
  const Wait outcome = awaitResponse(&times.firstByte);
  switch (outcome) {
  case Wait::Abandoned: return outcome;
  case Wait::Answered: VESK_LOG(High, "Post to %s completed in %s", shown, times.summary().c_str()); return outcome;
  case Wait::TimedOut: VESK_LOG(Fail, "Post to %s timed out after %s", shown, times.summary().c_str()); break;
  case Wait::Lost: VESK_LOG(Warn, "Post to %s failed after %s", shown, times.summary().c_str()); break;
  case Wait::Aborted: VESK_LOG(Warn, "Download aborted by callback"); break;
  case Wait::AbortedMidway:
    VESK_LOG(Warn, "Post to %s aborted by callback after %s", shown, times.summary().c_str());
    break;
  default: break;
  }
  // A late answer on this connection would be taken for the answer to the next attempt.
  getSocket().close(0);
  return outcome;
}

bool Downloader::post(const URL &target, const void *body, size_t length, bool wait, uint8_t depth) {
  if (!canRequest(target)) return false;
  // A copy, because the caller may pass lastURL(), a reference to a member that can change or
  // vanish during a callback.
  const URL url = target;
  const std::string shown = url.getLogUrl();
  beginOperation();
  for (uint32_t attempt = 1; attempt <= retryCount && !Util::stopRequested(); ++attempt) {
    VESK_LOG(Medium, "Posting to %s (%u/%u)", shown.c_str(), attempt, retryCount);
    PostTimes times;
    setHeader("X-Attempt", std::to_string(attempt));
    sendHead(url, "POST", length);
    if (!upload({static_cast<const char *>(body), body ? length : 0}, times)) continue;
    times.sent = Util::getMicros();
    if (!wait) {
      VESK_LOG(VeryHigh, "Post to %s completed in %.2f ms", shown.c_str(), milliseconds(times.start, times.sent));
      return true;
    }
    const Wait outcome = awaitPostResponse(shown.c_str(), times);
    // A timeout has already used up its wait, so the pause comes after a lost connection alone.
    if (outcome == Wait::Lost) Util::sleepUnlessStopped(kRetryPauseMs);
    if (outcome == Wait::Lost || outcome == Wait::TimedOut) continue;
    // Returns before the loop condition reads retryCount, since after Abandoned the client may be
    // gone.
    if (outcome != Wait::Answered) return false;
    if (!shouldContinue()) return true;
    const auto next = followUp(url, depth);
    // The same body goes to the new address with a fresh count of attempts; the smaller depth
    // limits a chain of redirects.
    return next && post(*next, body, length, wait, depth - 1);
  }
  return false;
}

bool Downloader::startPut(const URL &url, Socket::Connection &connection, uint8_t) {
  if (!canRequest(url)) return false;
  const std::string shown = url.getLogUrl();
  beginOperation();
  blockingConnect = true;
  for (uint32_t attempt = 1; attempt <= retryCount && !Util::stopRequested(); ++attempt) {
    VESK_LOG(Medium, "PUTting to %s (%u/%u)", shown.c_str(), attempt, retryCount);
    setHeader("X-Attempt", std::to_string(attempt));
    prepareRequest(url, "PUT", connection);
    // Failing to connect is what gets repeated. Once the head is out, the first answer or its
    // absence decides.
    if (!connection) continue;
    parser.SetHeader("Expect", "100-continue");
    parser.SetHeader("Transfer-Encoding", "chunked");
    // The head has to leave without chunk framing; the mode is then switched on for the body that
    // the caller writes.
    connection.setChunkedMode(false);
    parser.sendRequest(connection);
    parser.Clean();
    connection.setChunkedMode(true);
    answerPending = true;
    return awaitPutApproval(shown, connection);
  }
  return false;
}

} // namespace HTTP
