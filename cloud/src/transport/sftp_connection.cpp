/*
 * Opens the TCP connection itself, hands libssh a duplicate of the descriptor, then runs
 * handshake, host key check, login and SFTP start in that order under one guard. The Line keeps
 * the original socket; both descriptors name the same connection, so shutting it down from a timer
 * or a stop also ends libssh's calls on the duplicate. A cut is final: `usable` stays false, and
 * `failure` then reports the cut instead of libssh's own text. `failure` also decides whether the
 * connection may be used further.
 */
#include "transport/sftp_connection.h"

#include "util/platform.h"
#include "util/text.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>

namespace Cloud {

namespace {

// Address lookup wants an IPv6 address bare: "[::1]" becomes "::1".
std::string bareHost(const Url &server) { return std::string(trimEnd(trimStart(server.host, '['), ']')); }

/// The error number; 0 on success.
int connectWithin(int socket, const addrinfo &address, Duration limit, const Stop &stop) {
  // EINPROGRESS means that a non-blocking connect is still under way; the loop below waits for its
  // outcome.
  if (::connect(socket, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) return errno;
  const auto deadline = Clock::now() + limit;
  // Waits in steps of 50 ms, so that a stop is noticed soon. A poll that fails, as when a signal
  // interrupts it, is repeated until the deadline.
  for (pollfd event{socket, POLLOUT, 0}; ::poll(&event, 1, 50) <= 0;) {
    if (stop.stop_requested()) throw cancelledError();
    if (Clock::now() > deadline) return ETIMEDOUT;
  }
  // A writable socket only means that the attempt is over; SO_ERROR tells whether it succeeded.
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

/// libssh would try only one of the host's addresses, and could not be stopped meanwhile.
Util::UniqueFd connectTo(const Url &server, const Stop &stop) {
  const auto unreachable = [&](std::string reason) {
    return Error(ErrorKind::Unexpected, "cannot connect")
        .with("endpoint", server.origin())
        .causedBy(reason)
        .temporarily();
  };
  addrinfo hints{}, *first = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (const int code = getaddrinfo(bareHost(server).c_str(), std::to_string(server.port).c_str(), &hints, &first))
    throw unreachable(gai_strerror(code));
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(first, freeaddrinfo);

  int error = 0;
  // Each address gets the whole limit, so three silent addresses take three times as long. If none
  // answers, the error of the last one is reported.
  for (const addrinfo *address = first; address; address = address->ai_next) {
    Util::UniqueFd socket = Platform::openSocket(address->ai_family, SOCK_STREAM);
    error = socket ? connectWithin(socket.get(), *address, timeouts().connect, stop) : errno;
    if (error != 0) continue;
    const int on = 1;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
  }
  throw unreachable(osErrorText(error));
}

} // namespace

void SftpConnection::Line::cutOff() {
  // The flag is set first, so that a call woken by the shutdown already finds the line cut and
  // `failure` names the right cause.
  cut = true;
  ::shutdown(socket.get(), SHUT_RDWR);
}

// If the stop was requested earlier, the callback runs right here, and the line is cut before the
// guarded work begins.
SftpConnection::Guard::Guard(SftpConnection &connection, const Stop &stop, Duration limit)
    : onStop_(stop, [line = connection.line_] { line->cutOff(); }) {
  // Held weakly, so that a pending timer does not keep the socket open after the connection is
  // gone.
  timer_.start(limit, [line = std::weak_ptr(connection.line_)] {
    if (const auto alive = line.lock()) alive->cutOff();
  });
}

SftpConnection::SftpConnection(const SshLogin &login, const Stop &stop) {
  if (!ssh_) throw std::bad_alloc();
  line_->socket = connectTo(login.server, stop);
  // Comes after the socket is in place, since the guard may shut it down at any moment.
  // `connectTo` watches the stop and its limit itself; the steps below share one further connect
  // limit.
  const Guard guard(*this, stop, timeouts().connect);
  handshake(login.server);
  // Must come before the login, so that a host whose key is refused is offered no credentials.
  checkHostKey(login.hostKeys);
  authenticate(login.keyFile);
  // sftp_ is declared after ssh_ and so is freed before the session that it runs on.
  sftp_.reset(sftp_new(ssh_.get()));
  if (!sftp_ || sftp_init(get()) != SSH_OK) throw failure("cannot start SFTP");
}

// Without a line, libssh waits for no answer to its goodbyes.
SftpConnection::~SftpConnection() { abandon(); }

void SftpConnection::handshake(const Url &server) {
  const auto set = [this](ssh_options_e option, const void *value) {
    if (ssh_options_set(ssh_.get(), option, value) != SSH_OK) throw failure("cannot set up SSH");
  };
  // A configuration file could name a ProxyCommand, which would put the host's name before a shell.
  const bool readConfiguration = false;
  set(SSH_OPTIONS_PROCESS_CONFIG, &readConfiguration);
  // libssh reads this option through a pointer to unsigned int, so the 16-bit port is widened
  // first.
  const unsigned port = server.port;
  set(SSH_OPTIONS_HOST, bareHost(server).c_str());
  set(SSH_OPTIONS_PORT, &port);
  if (!server.user.empty()) set(SSH_OPTIONS_USER, server.user.c_str());
  if (const std::string home = environment("HOME"); !home.empty()) set(SSH_OPTIONS_SSH_DIR, (home + "/.ssh").c_str());

  // libssh closes its descriptor when it sees fit, so it gets one of its own.
  Util::UniqueFd copy(fcntl(line_->socket.get(), F_DUPFD_CLOEXEC, 3));
  if (!copy) throw osError(errno, "cannot set up SSH");
  const socket_t descriptor = copy.get();
  set(SSH_OPTIONS_FD, &descriptor);
  // libssh owns the copy from here on. Had setting the option thrown, `copy` would still have
  // closed it.
  static_cast<void>(copy.release());
  if (ssh_connect(ssh_.get()) != SSH_OK) throw failure("the SSH handshake failed");
}

void SftpConnection::checkHostKey(HostKeyPolicy policy) {
  if (policy == HostKeyPolicy::Accept) return;
  const ssh_known_hosts_e state = ssh_session_is_known_server(ssh_.get());
  if (state == SSH_KNOWN_HOSTS_OK) return;
  if (state == SSH_KNOWN_HOSTS_ERROR) throw failure("cannot check the host's key");
  // What is left is a changed key, or a key of another type than the recorded one. Neither Strict
  // nor Add lets these pass.
  if (state != SSH_KNOWN_HOSTS_UNKNOWN && state != SSH_KNOWN_HOSTS_NOT_FOUND)
    throw Error(ErrorKind::PermissionDenied, "the host's key is not the one in known_hosts");
  if (policy == HostKeyPolicy::Strict) throw Error(ErrorKind::PermissionDenied, "the host's key is not in known_hosts");
  if (ssh_session_update_known_hosts(ssh_.get()) != SSH_OK) throw failure("cannot add the host's key to known_hosts");
}

void SftpConnection::authenticate(const std::string &keyFile) {
  // With an empty passphrase, nobody is asked for one on the terminal.
  int outcome;
  if (keyFile.empty()) {
    outcome = ssh_userauth_publickey_auto(ssh_.get(), nullptr, "");
  } else {
    // With HOME as "/home/u", "~/keys/id" becomes "/home/u/keys/id"; substr(1) keeps the slash.
    const std::string path = keyFile.starts_with("~/") ? environment("HOME") + keyFile.substr(1) : keyFile;
    ssh_key loaded = nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), "", nullptr, nullptr, &loaded) != SSH_OK)
      throw Error(ErrorKind::ConfigInvalid, "key names no readable private key without a passphrase");
    const std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)> key(loaded, ssh_key_free);
    outcome = ssh_userauth_publickey(ssh_.get(), nullptr, key.get());
  }
  // An error means that the exchange itself failed, perhaps through a cut. Other outcomes are
  // answers from a server that does not let the user in.
  if (outcome == SSH_AUTH_ERROR) throw failure("the login broke off");
  if (outcome != SSH_AUTH_SUCCESS) throw Error(ErrorKind::PermissionDenied, "the server refused the login");
}

bool SftpConnection::usable() const { return !line_->cut; }

// Call it right after the call that failed, because libssh's error text and codes describe the
// latest error.
Error SftpConnection::failure(std::string message) {
  Error error = Error(ErrorKind::Unexpected, std::move(message))
                    .causedBy(usable() ? repairUtf8(ssh_get_error(ssh_.get())) : "timed out or cancelled");
  // libssh keeps a refusal until the next error, and a lost connection does not always bring one.
  const bool alive = sftp_ && usable() && ssh_is_connected(ssh_.get()) && !ssh_channel_is_eof(get()->channel);
  // Only a request denied on a live SFTP channel leaves the connection in use. Anything else,
  // including each failure before sftp_ exists, cuts it and counts as temporary.
  if (!alive || ssh_get_error_code(ssh_.get()) != SSH_REQUEST_DENIED) {
    abandon();
    return std::move(error).temporarily();
  }
  const int status = sftp_get_error(get());
  if (status == SSH_FX_NO_SUCH_FILE || status == SSH_FX_NO_SUCH_PATH) error.kind = ErrorKind::NotFound;
  if (status == SSH_FX_PERMISSION_DENIED) error.kind = ErrorKind::PermissionDenied;
  return error;
}

} // namespace Cloud
