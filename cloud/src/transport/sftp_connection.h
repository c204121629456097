// A logged-in SFTP session over libssh, with time limits and cancellation. For one thread at a time.
#pragma once

#include "base/unique_fd.h"
#include "core/service.h"
#include "transport/url.h"
#include "util/runtime.h"

#include <atomic>
#include <libssh/sftp.h>

namespace Cloud {

enum class HostKeyPolicy {
  /// Only hosts whose key is in ~/.ssh/known_hosts or the system's list.
  Strict,
  /// An unknown host is added to that file; a changed key is refused.
  Add,
  /// Any key.
  Accept,
};

struct SshLogin {
  Url server;
  /// A private key's file. Without one, the agent and the user's usual keys are tried.
  std::string keyFile;
  HostKeyPolicy hostKeys = HostKeyPolicy::Strict;
};

class SftpConnection {
  /// Shared with a timer that may fire as the connection goes.
  struct Line {
    Util::UniqueFd socket;
    std::atomic<bool> cut = false;
    void cutOff();
  };

public:
  /// While it lives, a stop or the end of the idle limit cuts the connection, which makes libssh's calls return.
  class Guard {
  public:
    Guard(SftpConnection &connection, const Stop &stop, Duration limit = timeouts().idle);

  private:
    std::stop_callback<Runtime::Callback> onStop_;
    Runtime::Timer timer_;
  };

  SftpConnection(const SshLogin &login, const Stop &stop);
  ~SftpConnection();

  sftp_session get() const { return sftp_.get(); }
  bool usable() const;
  /// For a connection on which answers are outstanding.
  void abandon() { line_->cutOff(); }
  /// Why the latest call failed. Unless the server just refused it, the connection is abandoned.
  Error failure(std::string message);

private:
  void handshake(const Url &server);
  void checkHostKey(HostKeyPolicy policy);
  void authenticate(const std::string &keyFile);

  const std::shared_ptr<Line> line_ = std::make_shared<Line>();
  std::unique_ptr<ssh_session_struct, decltype(&ssh_free)> ssh_{ssh_new(), ssh_free};
  std::unique_ptr<sftp_session_struct, decltype(&sftp_free)> sftp_{nullptr, sftp_free};
};

} // namespace Cloud
