// From a parsed `Util::Config` to a running connector: its user, its listening socket and the accept loops.
#include "base/immortal.h"
#include "base/log.h"
#include "base/tmp_folder.h"
#include "base/util.h"
#include "connector/config.h"
#include "connector/procs.h"
#include "connector/signals.h"
#include "ipc/event.h"
#include "net/ev.h"
#include "net/socket_server.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace Util {

std::atomic<bool> Config::is_restarting{false};

namespace {

/// A stop wakes an accept loop at once; this is how soon it notices a socket that was closed behind its back.
constexpr uint64_t kAcceptWaitMs = 1000;

/// The connectors that are in an accept loop.
struct Listeners {
  std::mutex mutex;
  std::set<int> pids;
  IPC::Event changed;
};

void announceListening(bool listening) {
  const int pid = getPid();
  Listeners &listeners = immortal<Listeners>();
  const std::lock_guard lock(listeners.mutex);
  if (listening)
    listeners.pids.insert(pid);
  else
    listeners.pids.erase(pid);
  listeners.changed.raise();
}

bool isListening(int fd) {
  int listening = 0;
  socklen_t size = sizeof listening;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening;
}

Socket::Server openListener(const Config &config) {
  if (isListening(STDIN_FILENO)) return Socket::Server(STDIN_FILENO);
  if (config.hasOption("socket")) return Socket::Server(getTmpFolder() + config.getString("socket"));
  if (!config.hasOption("port") || !config.hasOption("interface")) return {};
  return Socket::Server(static_cast<int>(config.getInteger("port")), config.getString("interface"));
}

bool becomeUser(const passwd &user) {
  if (getuid() == user.pw_uid && geteuid() == user.pw_uid) return true;
  // The user id goes last: without root's, the groups can no longer be changed.
  return initgroups(user.pw_name, user.pw_gid) == 0 && setgid(user.pw_gid) == 0 && setuid(user.pw_uid) == 0;
}

} // namespace

bool waitForListener(int pid, uint64_t timeoutMs) {
  Listeners &listeners = immortal<Listeners>();
  return listeners.changed.waitFor(timeoutMs, [&] {
    const std::lock_guard lock(listeners.mutex);
    return listeners.pids.contains(pid);
  });
}

bool setUser(const std::string &username) {
  if (username == "root") return true;
  passwd entry{};
  passwd *user = nullptr;
  std::vector<char> texts(16384);
  getpwnam_r(username.c_str(), &entry, texts.data(), texts.size(), &user);
  if (!user || !becomeUser(*user)) {
    VESK_LOG(Error, "Error: could not setuid %s: %s", username.c_str(), user ? "not allowed" : "could not get PID");
    return false;
  }
  VESK_LOG(Info, "Change user to %s", username.c_str());
  return true;
}

bool Config::activate() {
  const bool permitted = !hasOption("username") || setUser(getString("username"));
  if (permitted) {
    optionTable.removeMember("username");
    installSignalHandlers();
  } else {
    stopThread(getPid());
  }
  activateThread();
  return permitted;
}

bool Config::setupServerSocket(Socket::Server &server) {
  server = openListener(*this);
  if (!server.connected()) {
    VESK_LOG(Fail, "Failed to open listening socket");
    return false;
  }
  if (!activate()) {
    server.close();
    return false;
  }
  setServerFD(server.getSocket());
  Procs::addListener(server.getSocket());
  boundAddress = server.getBoundAddr();
  return true;
}

bool Config::acceptUntilStopped(const std::function<void(Socket::Connection &, Socket::Server &)> &callback,
                                bool mayRestart) {
  Socket::Server server;
  if (!setupServerSocket(server)) {
    acknowledgeStop();
    return false;
  }
  const int listener = server.getSocket();
  server.setBlocking(false);
  Event::Loop loop;
  loop.setup();
  loop.addSocket(
      listener,
      [&](void *) {
        // Destroying this copy leaves the client to whoever took another; closing it would end them all.
        if (Socket::Connection client = server.accept()) callback(client, server);
      },
      nullptr);
  announceListening(true);
  while (is_active && !stopRequested() && server.connected()) loop.await(kAcceptWaitMs);
  announceListening(false);

  Procs::removeListener(listener);
  withdrawServerFD(listener);
  if (!mayRestart || !is_restarting) server.close();
  acknowledgeStop();
  return true;
}

bool Config::serveCallbackSocket(const std::function<void(Socket::Connection &, Socket::Server &)> &callback) {
  return acceptUntilStopped(callback, true);
}

bool Config::serveThreadedSocket(int (*handler)(Socket::Connection &)) {
  const auto startHandler = [handler](Socket::Connection &client, Socket::Server &) {
    const int fd = client.getSocket();
    const int pid = startThread([handler, connection = std::make_shared<Socket::Connection>(std::move(client))] {
      handler(*connection);
      connection->close();
    });
    if (pid) VESK_LOG(High, "Spawned new thread for socket %i", fd);
  };
  return acceptUntilStopped(startHandler, false);
}

void Config::wipeShm(const std::string &folder) {
  size_t wiped = 0;
  for (const std::string &name : listFolder(folder)) {
    const std::string path = folder + '/' + name;
    struct stat status {};
    if (name.starts_with("Vek") && lstat(path.c_str(), &status) == 0 && status.st_uid == geteuid())
      wiped += unlink(path.c_str()) == 0;
  }
  if (wiped) VESK_LOG(Warn, "Wiped %zu shared memory file(s)", wiped);
}

} // namespace Util
