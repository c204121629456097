/*
 * Answers one HTTP request from a player on this machine, in short steps on the runtime's thread.
 * `receive` feeds the parser, `parse` checks the request, `findSize` gets the file's size from the
 * cache or a stat thread, `chooseRange` settles the bytes, and `takeSlot` waits for a place before
 * `startBody` hands over to `BodyTransfer`. Worker threads post their results back, so the fields
 * need no lock. `phase_` tells late callbacks whether they still matter, and `deadline_` limits
 * the phases other than the body. Endings go through `finish`, which lets the player read the
 * answer, or `close`.
 */
#include "serve/connection.h"

#include "base/immortal.h"
#include "serve/body.h"
#include "serve/log.h"
#include "serve/request.h"
#include "serve/response.h"
#include "serve/slots.h"
#include "util/digest.h"
#include "util/or_else.h"
#include "util/platform.h"
#include "util/runtime.h"

#include <list>
#include <netinet/in.h>
#include <system_error>
#include <variant>

namespace Cloud {

namespace {

constexpr std::string_view kBadGateway = "502 Bad Gateway", kUnavailable = "503 Service Unavailable";
// How soon a full pool is asked again, and how long a player has to close after its answer.
constexpr Duration kSlotPoll{5}, kLinger{2'000};

/// Nothing when the stat ended without a word from the storage.
using StatOutcome = std::variant<std::monostate, Metadata, ErrorKind>;

StatOutcome stat_worker(const Site &site, const std::string &path, const Stop &stop) noexcept {
  try {
    // The constructor throws when the storage is already gone. The last `catch` turns that into
    // the empty outcome, which is answered with 502.
    return std::shared_ptr(site.storage)->stat(path, stop);
  } catch (const Error &error) {
    return error.kind;
  } catch (...) {
    return {};
  }
}

bool comesFromElsewhere(int socket) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  return getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &size) == 0 &&
         ntohl(peer.sin_addr.s_addr) >> 24 != 127;
}

/// Lives on the runtime's thread, for as long as a callback or a worker thread holds it.
class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(std::shared_ptr<Site> site, Util::UniqueFd socket) : site_(std::move(site)), socket_(std::move(socket)) {}

  // Apart from the constructor, because `shared_from_this` works only once a `shared_ptr` owns the
  // object.
  void start() {
    // One limit for the whole head: bytes that trickle in do not extend it.
    deadline_.start(site_->limits.head, later(&Connection::close));
    receive();
  }

private:
  enum class Phase { Head, Stat, Queued, Body, Answered };

  /// Transfers whose players have closed their sending side. Such a player has nearly always left, but only the next
  /// write can tell, so they go on until their slots are wanted.
  using Doubtful = std::list<std::weak_ptr<Connection>>;

  // The callback owns a reference, which keeps the connection alive while a timer, the socket or a
  // thread may still call it.
  Runtime::Callback later(void (Connection::*step)()) {
    return [self = shared_from_this(), step] { (*self.*step)(); };
  }
  const Request &request() const { return parser_.request(); }
  void log(const std::string &event, const std::string &detail = "") const {
    logEvent(event + " path=" + request().path + detail);
  }

  /// Goes on after the request too: that is how a player's leaving is noticed, and bytes left unread would make the
  /// system reset the connection and lose the answer.
  void receive() {
    // A posted `receive` can arrive after `close`.
    if (socket_.fd() < 0) return;
    char bytes[8192];
    const ssize_t count = recv(socket_.fd(), bytes, sizeof bytes, 0);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return socket_.whenReadable(later(&Connection::receive));
    if (count < 0) return close();

    if (phase_ == Phase::Head) parse({bytes, static_cast<size_t>(count)});
    // Posted instead of looped, so that one busy player does not keep the others from the
    // runtime's thread.
    if (count > 0) return Runtime::post(later(&Connection::receive));
    // A count of zero means that the player has closed its sending side. During a stat or a wait
    // for a place the work goes on, and `startBody` and `finish` look at the flag later.
    playerIsSilent_ = true;
    if (phase_ == Phase::Answered) close();
    if (phase_ == Phase::Body) doubt();
  }

  void parse(std::string_view bytes) {
    const auto state = parser_.feed(bytes);
    if (state == RequestParser::State::Incomplete) return;
    if (state == RequestParser::State::Malformed) return close();
    // Checked before the method, so a request without the token gets 403 whatever it asks.
    if (!equalInConstantTime(request().token, site_->token)) return answer("403 Forbidden");
    if (request().method != "GET" && request().method != "HEAD") return answer("405 Method Not Allowed");

    phase_ = Phase::Stat;
    deadline_.start(site_->limits.stat, later(&Connection::giveUpStat));
    findSize();
  }

  void findSize() {
    if (const auto size = site_->sizes.find(request().path)) return chooseRange(*size);
    Slots::Slot slot = site_->stats->take();
    // Tries again until a place is free or the stat's deadline answers for it.
    if (!slot) return retry_.start(kSlotPoll, later(&Connection::findSize));
    try {
      Platform::startThread("lmrc-remote-stat", [self = shared_from_this(), slot = std::move(slot)] {
        // The path can be read from this thread without a lock, because the parser is fed only in
        // the head phase.
        const auto outcome = stat_worker(*self->site_, self->request().path, self->stopStat_.get_token());
        ignoringFailure([&] { Runtime::post([self, outcome] { self->takeStat(outcome); }); });
      });
    } catch (const std::system_error &) {
      log("stat thread spawn failed");
      answer(kBadGateway);
    }
  }

  void giveUpStat() {
    log("stat timed out after " + inSeconds(site_->limits.stat));
    answer("504 Gateway Timeout");
  }

  void takeStat(const StatOutcome &outcome) {
    // A stat can end after its timeout was answered; a second answer must not follow.
    if (phase_ != Phase::Stat) return;
    if (const auto *kind = std::get_if<ErrorKind>(&outcome)) {
      log("stat failed", " kind=" + std::string(nameOf(*kind)));
      answer(statusFor(*kind));
    } else if (const auto *metadata = std::get_if<Metadata>(&outcome); !metadata) {
      log("stat channel closed");
      answer(kBadGateway);
    } else if (metadata->dir) {
      log("stat is directory");
      answer(statusFor(ErrorKind::IsADirectory));
    } else {
      site_->sizes.store(request().path, metadata->size.value_or(0));
      chooseRange(metadata->size.value_or(0));
    }
  }

  void chooseRange(uint64_t size) {
    const auto range = request().range ? request().range->within(size) : ByteRange{0, size};
    if (!range) {
      send_range_not_satisfiable(socket_.fd(), size);
      return finish();
    }
    // Partial means that a range was asked for, even one that covers the whole file.
    job_ = {site_, request().path, socket_.fd(), *range, size, request().range.has_value()};
    phase_ = Phase::Queued;
    deadline_.start(site_->limits.readerSlot, later(&Connection::giveUpSlot));
    takeSlot();
  }

  void takeSlot() {
    Slots::Slot slot = site_->readers->take();
    if (!slot) {
      // Gives up at most one doubtful transfer per attempt. Its place becomes free only when its
      // thread has ended, hence another try after the pause.
      dropOldestDoubtful();
      return retry_.start(kSlotPoll, later(&Connection::takeSlot));
    }
    // A HEAD request or an empty range needs only the head, which goes out from here without a
    // thread. The place is given back on return.
    if (request().method == "GET" && job_.range.length > 0) return startBody(std::move(slot));
    sendFileHead(socket_.fd(), job_.range, job_.fileSize, job_.partial);
    finish();
  }

  void giveUpSlot() {
    log("too many read threads (" + std::to_string(site_->readers->taken()) + "), rejecting");
    answer(kUnavailable);
  }

  void startBody(Slots::Slot slot) {
    body_ = BodyTransfer::start(job_, std::move(slot), later(&Connection::finish));
    // Null means that not even the head was sent, so a status can still be given.
    if (!body_) return answer(kUnavailable);
    phase_ = Phase::Body;
    // From here on the transfer's own watchdog limits the waiting.
    deadline_.cancel();
    // `receive` does not run again after the end of input, so a player that fell silent earlier is
    // noted here.
    if (playerIsSilent_) doubt();
  }

  void doubt() {
    // One list for all servers in the process, which is why `dropOldestDoubtful` compares sites.
    auto &doubtful = Util::immortal<Doubtful>();
    doubtful.remove_if([](const auto &connection) { return connection.expired(); });
    doubtful.push_back(weak_from_this());
  }

  /// Makes room among this server's places.
  void dropOldestDoubtful() const {
    auto &doubtful = Util::immortal<Doubtful>();
    for (auto next = doubtful.begin(); next != doubtful.end();) {
      const auto connection = next->lock();
      if (connection && connection->site_ != site_) {
        ++next;
        continue;
      }
      // Leaves the list whether it has expired, has finished or is about to be aborted. New ones
      // join at the back, so the search meets the oldest first.
      next = doubtful.erase(next);
      if (connection && connection->body_) return connection->body_->abort();
    }
  }

  void answer(std::string_view status) {
    send_empty_status(socket_.fd(), status);
    finish();
  }

  void finish() {
    // Must come first: it lets go of the transfer, without which `close` would only abort it
    // again.
    endWork();
    // Closes the sending side alone, so that the player sees the end of the answer. `receive` goes
    // on taking what still arrives until the player closes or the linger time is over.
    if (::shutdown(socket_.fd(), SHUT_WR) != 0 || playerIsSilent_) return close();
    deadline_.start(kLinger, later(&Connection::close));
  }

  void close() {
    // Makes the `finish` that follows an aborted transfer close at once instead of lingering.
    playerIsSilent_ = true;
    // The descriptor must outlast the thread that writes to it; that thread's end leads back here.
    if (body_) return body_->abort();
    endWork();
    deadline_.cancel();
    socket_.close();
  }

  void endWork() {
    phase_ = Phase::Answered;
    body_.reset();
    // A pending retry holds the connection and would start the work anew.
    retry_.cancel();
    stopStat_.request_stop();
  }

  const std::shared_ptr<Site> site_;
  Runtime::Socket socket_;
  Runtime::Timer deadline_, retry_;
  Phase phase_ = Phase::Head;
  bool playerIsSilent_ = false;
  RequestParser parser_;
  std::stop_source stopStat_;
  // Filled by `chooseRange`; its `socket` is borrowed from `socket_`.
  TransferJob job_;
  std::shared_ptr<BodyTransfer> body_;
};

} // namespace

void serve_connection(std::shared_ptr<Site> site, Util::UniqueFd socket) {
  // A refused socket is closed when the parameter goes. An accepted connection is kept alive by
  // its own pending callbacks.
  if (!comesFromElsewhere(socket.get())) std::make_shared<Connection>(std::move(site), std::move(socket))->start();
}

} // namespace Cloud
