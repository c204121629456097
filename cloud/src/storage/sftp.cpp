// An SSH server's files, through SFTP.
#include "core/idle_pool.h"
#include "storage/schemes.h"
#include "storage/shared/login_root.h"
#include "transport/pace.h"
#include "transport/sftp_connection.h"
#include "util/or_else.h"
#include "util/text.h"

#include <deque>
#include <fcntl.h>

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"endpoint"},
    {"user"},
    {"key", Setting::Secret},
    {.name = "known_hosts_strategy", .preset = "strict"},
    {"enable_copy", Setting::Switch},
};

using Attributes = std::unique_ptr<sftp_attributes_struct, decltype(&sftp_attributes_free)>;
using Guard = SftpConnection::Guard;

Attributes owned(sftp_attributes attributes) { return {attributes, sftp_attributes_free}; }

Metadata metadataOf(const Attributes &attributes) {
  const bool dir = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
  const bool told = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) != 0;
  return {dir, dir || !told ? std::nullopt : boundedSize(attributes->size)};
}

HostKeyPolicy policyOf(const std::string &strategy) {
  const std::string name = lowerCased(strategy);
  if (name == "strict") return HostKeyPolicy::Strict;
  if (name == "accept") return HostKeyPolicy::Accept;
  if (name == "add") return HostKeyPolicy::Add;
  throw configError("unknown known_hosts strategy: " + strategy);
}

/// A connection on loan from the pool, and what is known of the path that it was borrowed for.
struct Visit {
  Visit(IdlePool<SftpConnection> &pool, std::unique_ptr<SftpConnection> connection)
      : pool(pool), connection(std::move(connection)) {}
  ~Visit() {
    if (connection->usable()) ignoringFailure([this] { pool.put(std::move(connection)); });
  }

  IdlePool<SftpConnection> &pool;
  std::unique_ptr<SftpConnection> connection;
  Metadata metadata;
};

/// Keeps many read requests under way, so that the speed does not depend on the server's distance.
class SftpStream : public ByteStream {
public:
  SftpStream(std::unique_ptr<Visit> visit, const std::string &path, ByteRange range, Stop stop)
      : visit_(std::move(visit)), connection_(*visit_->connection), stop_(std::move(stop)), position_(range.offset),
        requested_(position_), end_(std::min(range.last() + 1, visit_->metadata.size.value_or(UINT64_MAX))) {
    const Guard guard(connection_, stop_);
    file_.reset(sftp_open(connection_.get(), path.c_str(), O_RDONLY, 0));
    if (!file_) throw connection_.failure("cannot open the file");
  }

  ~SftpStream() override {
    if (!pending_.empty()) connection_.abandon();
    ignoringFailure([this] {
      const Guard guard(connection_, stop_);
      file_.reset();
    });
  }

  std::string_view next() override {
    if (position_ >= end_) return {};
    const Guard guard(connection_, stop_);
    requestMore();
    const Pace::Waiting waiting(pace_);
    const uint32_t wanted = pending_.front().size, count = receive(buffer_);
    pace_.received(count);
    if (const auto shortfall = pace_.shortfall())
      throw Error(ErrorKind::Unexpected, "cannot read the file").causedBy(*shortfall).temporarily();
    position_ += count;
    if (count == 0) end_ = position_;
    // A server may send less than it was asked for, which leaves a gap before the answers that follow.
    if (count < wanted) {
      for (char discarded[kRequestSize]; !pending_.empty();) receive(discarded);
      requested_ = position_;
    }
    return {buffer_, count};
  }

private:
  /// The size that every server must serve.
  static constexpr uint32_t kRequestSize = 32 * 1024;
  static constexpr size_t kMaxPending = 32;

  struct Request {
    uint32_t id, size;
  };

  void requestMore() {
    while (pending_.size() < kMaxPending && requested_ < end_) {
      const auto size = static_cast<uint32_t>(std::min<uint64_t>(kRequestSize, end_ - requested_));
      sftp_seek64(file_.get(), requested_);
      const int id = sftp_async_read_begin(file_.get(), size);
      if (id < 0) throw connection_.failure("cannot read the file");
      pending_.push_back({static_cast<uint32_t>(id), size});
      requested_ += size;
    }
  }

  uint32_t receive(char *bytes) {
    // Once it has met the file's end, libssh takes no more answers until the next seek.
    sftp_seek64(file_.get(), requested_);
    const int count = sftp_async_read(file_.get(), bytes, pending_.front().size, pending_.front().id);
    if (count < 0) throw connection_.failure("cannot read the file");
    pending_.pop_front();
    return static_cast<uint32_t>(count);
  }

  const std::unique_ptr<Visit> visit_;
  SftpConnection &connection_;
  const Stop stop_;
  uint64_t position_, requested_, end_;
  std::unique_ptr<sftp_file_struct, decltype(&sftp_close)> file_{nullptr, sftp_close};
  std::deque<Request> pending_;
  Pace pace_{timeouts()};
  char buffer_[kRequestSize];
};

class Sftp : public Service {
public:
  explicit Sftp(const Settings &settings)
      : endpoint_(settings.require("endpoint")), user_(settings.text("user")), keyFile_(settings.text("key")),
        root_(loginRoot(settings)), hostKeys_(policyOf(settings.text("known_hosts_strategy"))) {}

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    const std::string path = locate(folder);
    const auto visit = goTo(path, stop);
    if (!visit->metadata.dir) throw Error(ErrorKind::NotADirectory, "not a folder");

    SftpConnection &connection = *visit->connection;
    std::optional<Guard> guard(std::in_place, connection, stop);
    const std::unique_ptr<sftp_dir_struct, decltype(&sftp_closedir)> items(sftp_opendir(connection.get(), path.c_str()),
                                                                           sftp_closedir);
    if (!items) throw connection.failure("cannot open the folder");
    while (const Attributes item = owned(sftp_readdir(connection.get(), items.get()))) {
      guard.emplace(connection, stop);
      const bool link = item->type == SSH_FILEXFER_TYPE_SYMLINK;
      const Attributes target = owned(link ? sftp_stat(connection.get(), (path + "/" + item->name).c_str()) : nullptr);
      if (!sink({item->name, target ? metadataOf(target) : link ? Metadata() : metadataOf(item)})) return;
    }
    if (!sftp_dir_eof(items.get())) throw connection.failure("cannot read the folder");
  }

  Metadata stat(const std::string &path, const Stop &stop) override { return goTo(locate(path), stop)->metadata; }

  std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &stop) override {
    auto visit = goTo(locate(path), stop);
    if (visit->metadata.dir) throw Error(ErrorKind::IsADirectory, "not a file");
    return std::make_unique<SftpStream>(std::move(visit), locate(path), range, stop);
  }

private:
  std::string locate(const std::string &path) const { return root_.empty() && path.empty() ? "." : root_ + path; }

  SshLogin login() const {
    Url server = parseEndpoint(endpoint_, "ssh");
    if (server.port == 0) server.port = 22;
    if (!user_.empty()) server.user = user_;
    return {server, keyFile_, hostKeys_};
  }

  /// Every operation begins with a stat, which also finds out a pooled connection that has died.
  std::unique_ptr<Visit> goTo(const std::string &path, const Stop &stop) {
    for (auto connection = connections_.take();;) {
      const bool reused = connection != nullptr;
      auto visit = std::make_unique<Visit>(connections_, reused ? std::move(connection)
                                                                : std::make_unique<SftpConnection>(login(), stop));
      const Guard guard(*visit->connection, stop);
      if (const Attributes attributes = owned(sftp_stat(visit->connection->get(), path.c_str()))) {
        visit->metadata = metadataOf(attributes);
        return visit;
      }
      const Error error = visit->connection->failure("cannot look at the file");
      if (!reused || !error.temporary || stop.stop_requested()) throw error;
    }
  }

  const std::string endpoint_, user_, keyFile_, root_;
  const HostKeyPolicy hostKeys_;
  IdlePool<SftpConnection> connections_;
};

} // namespace

const Scheme kSftp{.settings = kSettings, .make = makeService<Sftp>, .appliesRoot = true};

} // namespace Cloud
