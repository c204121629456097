/*
 * Drives one libcurl transfer on the thread of whoever reads it: `awaitHead` and `next` call
 * `runUntil`, which alternates between polling and performing until libcurl's callbacks have
 * delivered enough. The session holds the multi handle, the TLS sessions, the sockets and the body
 * buffer; a transfer takes it from the pool and gives it back at its end, unless the connection is
 * distrusted. A limit that ends the transfer leaves its reason in `givenUp_`, which `failure`
 * prefers to libcurl's text.
 */
#include "transport/transfer.h"

#include "util/or_else.h"
#include "util/platform.h"
#include "util/text.h"

#include <sys/socket.h>

namespace Cloud {

namespace {

CURLM *makeMulti() {
  // Being a local static, this runs once, even when several threads make their first session
  // together.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM *multi = initialised == CURLE_OK ? curl_multi_init() : nullptr;
  if (!multi) throw Error(ErrorKind::Unexpected, "cannot set up the transport");
  // The pool files sessions by origin, so one kept connection is enough for each.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  return multi;
}

std::unique_ptr<CurlSession> takeOrMake(IdlePool<CurlSession> &pool, const std::string &origin) {
  auto session = pool.take(origin);
  return session ? std::move(session) : std::make_unique<CurlSession>();
}

// The top of this thread's chain of nested budgets, linked by `outer_`. A transfer picks up the
// top one when it is constructed and charges no other.
thread_local ByteBudget *innermostBudget = nullptr;

} // namespace

ByteBudget::ByteBudget(uint64_t limit, std::string complaint)
    : left_(limit), complaint_(std::move(complaint)), outer_(innermostBudget) {
  innermostBudget = this;
}

// Budgets must end in the reverse order of their making and on the same thread, or the chain would
// point to one that is gone.
ByteBudget::~ByteBudget() { innermostBudget = outer_; }

CurlSession::CurlSession() : multi_(makeMulti()) {
  curl_share_setopt(tlsSessions_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlSession::~CurlSession() {
  // libcurl would wait for the server's answer to its goodbye.
  for (const int socket : sockets_) ::shutdown(socket, SHUT_RD);
  // Goes before the share and the members, since closing its connections may still use the TLS
  // sessions and calls back into `sockets_`.
  curl_multi_cleanup(multi_);
  curl_share_cleanup(tlsSessions_);
}

Transfer::Transfer(IdlePool<CurlSession> &pool, const Url &url, Stop stop)
    : pool_(pool), origin_(url.origin()), stop_(std::move(stop)), session_(takeOrMake(pool, origin_)),
      easy_(curl_easy_init(), curl_easy_cleanup), budget_(innermostBudget) {
  // A reused session may still hold the last bytes of an earlier transfer.
  session_->buffer_.clear();
  configure(url);
  trackSockets();
}

Transfer::~Transfer() {
  // libcurl may still read replies, but whoever listened is gone.
  lineListener_ = nullptr;
  // The easy handle has to leave the multi handle before it is freed, and both must happen before
  // the session returns to the pool, where another transfer may take it.
  if (started_) curl_multi_remove_handle(session_->multi_, easy_.get());
  easy_.reset();
  // Pooling may throw, which a destructor must not. A session that is not pooled is closed along
  // with the member.
  if (trusted_) ignoringFailure([&] { pool_.put(std::move(session_), origin_); });
}

void Transfer::configure(const Url &url) {
  set(CURLOPT_URL, url.text().c_str());
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
#if CURL_AT_LEAST_VERSION(7, 87, 0)
  // A cancelled transfer leaves a slow name lookup behind instead of waiting for it.
  set(CURLOPT_QUICK_EXIT, 1L);
#endif
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_BUFFERSIZE, static_cast<long>(kChunkSize));
  set(CURLOPT_SHARE, session_->tlsSessions_);
  set(CURLOPT_ERRORBUFFER, errorText_);
  if (const std::string trusted = environment("SSL_CERT_FILE"); !trusted.empty()) set(CURLOPT_CAINFO, trusted.c_str());

  set(CURLOPT_HEADERFUNCTION, onLine);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_WRITEDATA, this);
  // Some waits for an FTP reply happen inside libcurl, where only this callback can end them.
  set(
      CURLOPT_XFERINFOFUNCTION, +[](void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        // A result other than 0 makes libcurl abort the transfer.
        return static_cast<Transfer *>(self)->mustEnd();
      });
  set(CURLOPT_XFERINFODATA, this);
  set(CURLOPT_NOPROGRESS, 0L);
}

void Transfer::trackSockets() {
  set(
      CURLOPT_OPENSOCKETFUNCTION, +[](void *session, curlsocktype, curl_sockaddr *address) {
        // No exception may pass through libcurl's C code, so a throw becomes a bad socket. The
        // descriptor is released only after the insertion, so that it is closed if that fails.
        return orElse(CURL_SOCKET_BAD, [&] {
          Util::UniqueFd socket = Platform::openSocket(address->family, address->socktype);
          if (socket) static_cast<CurlSession *>(session)->sockets_.insert(socket.get());
          return socket.release();
        });
      });
  set(CURLOPT_OPENSOCKETDATA, session_.get());
  set(
      CURLOPT_CLOSESOCKETFUNCTION, +[](void *session, curl_socket_t socket) {
        // Erased before closing, because the system may give the number to another socket
        // afterwards, which the session must not shut down.
        static_cast<CurlSession *>(session)->sockets_.erase(socket);
        return ::close(socket);
      });
  set(CURLOPT_CLOSESOCKETDATA, session_.get());
}

namespace {

// libcurl returns a new head only for the first line, so the owner is set just once. On failure
// the old list stays intact and owned.
curl_slist *append(std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> &list, const std::string &line) {
  curl_slist *longer = curl_slist_append(list.get(), line.c_str());
  if (!longer) throw std::bad_alloc();
  if (!list) list.reset(longer);
  return longer;
}

} // namespace

// libcurl does not copy the list, so `headers_` has to keep it for as long as the easy handle may
// use it.
void Transfer::addHeader(const std::string &line) { set(CURLOPT_HTTPHEADER, append(headers_, line)); }

void Transfer::addPrequote(const std::string &command) { set(CURLOPT_PREQUOTE, append(prequotes_, command)); }

size_t Transfer::onLine(char *bytes, size_t, size_t size, void *self) noexcept {
  // Returning 0 for bytes that did arrive tells libcurl that the callback failed, which ends the
  // transfer.
  return orElse(size_t{0}, [&, &transfer = *static_cast<Transfer *>(self)] {
    transfer.lastHeard_ = Clock::now();
    transfer.pace_.received(size);
    // Trimming removes the line break, so the blank line that ends a head arrives empty, as
    // `awaitHead` expects.
    if (transfer.lineListener_) transfer.lineListener_(trimSpace({bytes, size}));
    return size;
  });
}

size_t Transfer::onBody(char *bytes, size_t, size_t size, void *self) noexcept {
  return orElse(size_t{0}, [&] {
    static_cast<Transfer *>(self)->store({bytes, size});
    return size;
  });
}

void Transfer::store(std::string_view bytes) {
  lastHeard_ = Clock::now();
  pace_.received(bytes.size());
  if (budget_) {
    // Compared before subtracting, as an unsigned `left_` would wrap: with 100 bytes left, a piece
    // of 150 fails and leaves the 100 untouched.
    if (budget_->left_ < bytes.size()) {
      // The exception gets no further than `onBody`, so the complaint travels to `failure` in
      // `givenUp_`.
      givenUp_ = budget_->complaint_;
      throw Error(ErrorKind::Unexpected, givenUp_);
    }
    budget_->left_ -= bytes.size();
  }
  session_->buffer_ += bytes;
  received_ += bytes.size();
  if (paused_ || session_->buffer_.size() < kChunkSize) return;
  // libcurl reads on for as long as a fast server keeps up. Near the end it is left to finish, which keeps the
  // connection.
  paused_ = announcedSize().value_or(UINT64_MAX) - received_ > kChunkSize;
  if (paused_) curl_easy_pause(easy_.get(), CURLPAUSE_RECV);
}

void Transfer::awaitHead(const std::function<void(std::string_view)> &take) {
  // An interim response has a head of its own.
  lineListener_ = [this, take](std::string_view line) {
    // A 100 response also ends in an empty line, but its status is below 200, so listening goes on
    // into the next head. The lines of interim heads reach `take` too.
    headComplete_ = headComplete_ || (line.empty() && status() >= 200);
    if (!headComplete_) take(line);
  };
  // Body bytes may have come along with the head; this keeps the first `next` from clearing them.
  bufferHandedOut_ = false;
  deadline_ = created_ + timeouts_.call;
  runUntil([this] { return headComplete_ || !session_->buffer_.empty(); });
  deadline_.reset();
  lineListener_ = nullptr;
}

std::string_view Transfer::next() {
  std::string &buffer = session_->buffer_;
  // Ends the life of the view returned last time, so the caller must have finished with it.
  if (std::exchange(bufferHandedOut_, true)) buffer.clear();
  // Resuming may call `onBody` at once, which can fill the buffer and pause again. Hence the
  // buffer is emptied and `paused_` reset beforehand.
  if (buffer.empty() && std::exchange(paused_, false)) curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
  runUntil([&] { return !buffer.empty(); });
  return buffer;
}

std::string Transfer::readAll(size_t limit) {
  std::string body;
  mustEndWithinCall();
  // An empty view marks the end, as failures throw. The size is checked before appending: with a
  // limit of 100 and 90 bytes held, 20 more throw.
  for (std::string_view bytes; !(bytes = next()).empty(); body += bytes)
    if (body.size() + bytes.size() > limit) throw Error(ErrorKind::Unexpected, "the answer is too large");
  return body;
}

void Transfer::runUntil(const std::function<bool()> &enough) {
  // Wakes the poll below from whichever thread requests the stop; libcurl allows this call from
  // other threads.
  const std::stop_callback wake(stop_, [multi = session_->multi_] { curl_multi_wakeup(multi); });
  // The time that the reader took over the previous bytes is not the server's silence.
  lastHeard_ = Clock::now();
  const Pace::Waiting waiting(pace_);
  // libcurl does not always ask to be woken for an FTP data connection.
  constexpr int kPollMilliseconds = 50;
  // The first round performs without polling, as the handle may not have been added yet. If there
  // is enough already, the network is left alone.
  for (bool first = true; !result_ && !enough(); first = false) {
    if (!first) curl_multi_poll(session_->multi_, nullptr, 0, kPollMilliseconds, nullptr);
    if (mustEnd())
      result_ = CURLE_ABORTED_BY_CALLBACK;
    else
      perform();
  }
  // Bytes that came before a failure are handed out first. `result_` keeps the error, which is
  // thrown once a later call finds nothing more.
  if (!enough() && result() != CURLE_OK) throw failure(result());
}

void Transfer::perform() {
  CURLM *multi = session_->multi_;
  int count = 0;
  // The handle joins the multi handle on the first call alone. No other is in there, so a message
  // can only announce the end of this transfer.
  if ((!std::exchange(started_, true) && curl_multi_add_handle(multi, easy_.get()) != CURLM_OK) ||
      curl_multi_perform(multi, &count) != CURLM_OK)
    result_ = CURLE_OUT_OF_MEMORY;
  else if (const CURLMsg *message = curl_multi_info_read(multi, &count))
    result_ = message->data.result;
}

// Asked before each step and from libcurl's progress callback. `givenUp_` is not cleared, so a
// transfer once given up stays so; a stop leaves it empty, and `failure` asks for that itself.
bool Transfer::mustEnd() {
  if (stop_.stop_requested()) return true;
  const Clock::time_point now = Clock::now();
  if (now - lastHeard_ > timeouts_.idle)
    givenUp_ = "timed out waiting for the server";
  else if (deadline_ && now > *deadline_)
    givenUp_ = "the answer took longer than " + spoken(timeouts_.call);
  else if (auto shortfall = pace_.shortfall(now))
    givenUp_ = std::move(*shortfall);
  return !givenUp_.empty();
}

Error Transfer::failure(CURLcode code) const {
  if (stop_.stop_requested()) return cancelledError();
  const std::string reason = !givenUp_.empty() ? givenUp_ : errorText_[0] ? errorText_ : curl_easy_strerror(code);
  Error error = Error(ErrorKind::Unexpected, "request failed").with("endpoint", origin_).causedBy(reason);
  // A certificate that fails verification or a malformed URL would fail again, so these two are
  // not marked as worth another try.
  error.temporary = code != CURLE_PEER_FAILED_VERIFICATION && code != CURLE_URL_MALFORMAT;
  return error;
}

long Transfer::status() const {
  long code = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::optional<uint64_t> Transfer::announcedSize() const {
  // libcurl reports -1 when the size is unknown, as distinct from an announced size of 0.
  curl_off_t size = -1;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  return size < 0 ? std::nullopt : std::optional<uint64_t>(size);
}

} // namespace Cloud
