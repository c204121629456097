// One libcurl transfer, driven by whoever reads it: with time limits, verified TLS, cancellation and connection reuse.
#pragma once

#include "core/idle_pool.h"
#include "core/service.h"
#include "transport/pace.h"
#include "transport/url.h"
#include "util/timeouts.h"

#include <curl/curl.h>
#include <set>

namespace Cloud {

/// The open connection and TLS sessions of one transfer at a time; libcurl cannot share them between threads.
class CurlSession {
public:
  CurlSession();
  ~CurlSession();

private:
  friend class Transfer;

  CURLM *multi_;
  /// Resuming one makes a seek quicker, and FTPS servers demand it of a data connection.
  CURLSH *tlsSessions_ = curl_share_init();
  std::set<int> sockets_;
  std::string buffer_;
};

/// While one lives, the transfers that its thread starts may receive `limit` bytes together; beyond that they fail
/// with `complaint`. For what a server could make endless in small pieces, such as the pages of a listing.
class ByteBudget {
public:
  ByteBudget(uint64_t limit, std::string complaint);
  ~ByteBudget();
  ByteBudget(const ByteBudget &) = delete;
  ByteBudget &operator=(const ByteBudget &) = delete;

private:
  friend class Transfer;

  uint64_t left_;
  const std::string complaint_;
  ByteBudget *const outer_;
};
/// The most that an answer read whole may hold.
inline constexpr size_t kMaxAnswerSize = 64 << 20;

class Transfer : public ByteStream {
public:
  /// Nothing is sent before the first read. Certificates are checked against the system's store, or against the file
  /// that SSL_CERT_FILE names.
  Transfer(IdlePool<CurlSession> &pool, const Url &url, Stop stop);
  ~Transfer() override;

  template <class Value>
  void set(CURLoption option, Value value) {
    if (const CURLcode code = curl_easy_setopt(easy_.get(), option, value)) throw failure(code);
  }
  void addHeader(const std::string &line);
  /// An FTP command to send just before the transfer.
  void addPrequote(const std::string &command);

  /// Runs until the head of an HTTP response is complete, handing its lines to `take`. The head must come within the
  /// `call` limit.
  void awaitHead(const std::function<void(std::string_view)> &take);
  std::string_view next() override;
  /// From now on the transfer fails unless it ends within the `call` limit of its start, as an answer read whole must.
  void mustEndWithinCall() { deadline_ = created_ + timeouts_.call; }
  /// The rest of the body, which must come within the `call` limit; throws when it grows beyond `limit`.
  std::string readAll(size_t limit = kMaxAnswerSize);

  /// Why the transfer ended; CURLE_OK while it runs, too.
  CURLcode result() const { return result_.value_or(CURLE_OK); }
  /// The HTTP status.
  long status() const;
  std::optional<uint64_t> announcedSize() const;

protected:
  /// Closes the connection at the end instead of keeping it.
  void distrustConnection() { trusted_ = false; }

  /// Is given each line of an HTTP head or an FTP reply.
  std::function<void(std::string_view)> lineListener_;

private:
  void configure(const Url &url);
  void trackSockets();
  void runUntil(const std::function<bool()> &enough);
  void perform();
  void store(std::string_view bytes);
  bool mustEnd();
  Error failure(CURLcode code) const;
  static size_t onLine(char *bytes, size_t, size_t size, void *self) noexcept;
  static size_t onBody(char *bytes, size_t, size_t size, void *self) noexcept;

  IdlePool<CurlSession> &pool_;
  const std::string origin_;
  const Stop stop_;
  const Timeouts timeouts_ = timeouts();
  std::unique_ptr<CurlSession> session_;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_{nullptr, curl_slist_free_all};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> prequotes_{nullptr, curl_slist_free_all};
  char errorText_[CURL_ERROR_SIZE] = "";
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy_;

  bool started_ = false, headComplete_ = false, paused_ = false, trusted_ = true;
  uint64_t received_ = 0;
  std::optional<CURLcode> result_;
  Clock::time_point lastHeard_;
  const Clock::time_point created_ = Clock::now();
  /// For a head or an answer read whole.
  std::optional<Clock::time_point> deadline_;
  Pace pace_{timeouts_};
  ByteBudget *const budget_;
  /// Why the transfer was ended here rather than by libcurl.
  std::string givenUp_;
  /// The session's buffer holds what the latest `next` returned.
  bool bufferHandedOut_ = true;
};

} // namespace Cloud
