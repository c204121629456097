// One connector's options, and its way from a command line to a serving thread.
//
// A main declares its options, calls `parseArgs` and `activate`, and then serves a listening socket or a handed-over
// connection. Once activated, a `Config` may be read by any number of threads.
#pragma once

#include "base/json.h"
#include "base/threads.h"
#include "base/version.h"
#include "net/socket_address.h"

#include <csignal>
#include <vector>

namespace Socket {
class Connection;
class Server;
} // namespace Socket

namespace Util {

/// Gives up the process's privileges for those of `username`; "root" changes nothing.
bool setUser(const std::string &username);

/// Waits until the connector with that pid accepts connections; false at the time limit or on a stop.
bool waitForListener(int pid, uint64_t timeoutMs);

class Config : public ThreadActivity {
public:
  enum BinaryType { kUnset, kInput, kOutput };
  static std::atomic<int> binaryType;
  /// While set, `serveCallbackSocket` leaves its listening socket open when it ends.
  static std::atomic<bool> is_restarting;

  /// Declares only "debug".
  Config();
  /// Declares "cmd", "debug", "help" and "version".
  explicit Config(const std::string &argv0);

  /// A description has the members "long", "short", "arg" (absent for a flag), "arg_num" (the place of a positional
  /// argument, from 1), "help", and "default" or "value" (the list of values so far).
  void addOption(const std::string &name, JSON::Value description);
  void addOption(const std::string &name, const char *jsonText);
  bool hasOption(std::string_view name) const;

  /// The last value given, or with `asList` all of them. Naming an undeclared option, here or in the three
  /// getters below, is a programming error that ends the process.
  JSON::Value &getOption(std::string_view name, bool asList = false);
  const JSON::Value &getOption(std::string_view name, bool asList = false) const;
  std::string getString(std::string_view name) const { return getOption(name).asString(); }
  int64_t getInteger(std::string_view name) const { return getOption(name).asInt(); }
  bool getBool(std::string_view name) const { return getOption(name).asBool(); }

  /// Also sets the process's log threshold. False for an unknown option or a missing argument.
  /// "-h" and "-v" end the process.
  bool parseArgs(int argc, char *const *argv);
  void printHelp(std::ostream &out) const;
  /// Appends the arguments that would give the options their present values.
  void fillEffectiveArgs(std::deque<std::string> &args, bool longForm = true) const;

  /// Declares an option for each entry of the members "required" and "optional".
  void addOptionsFromCapabilities(const JSON::Value &capabilities);
  /// Adds "port" and "interface" to the capabilities, then does `addBasicConnectorOptions`.
  void addConnectorOptions(int port, JSON::Value &capabilities);
  /// Adds "username" to the capabilities, and declares all their options and "json".
  void addBasicConnectorOptions(JSON::Value &capabilities);
  static void addStandardPushCapabilities(JSON::Value &capabilities);

  /// Changes to the user of the option "username", makes SIGINT, SIGTERM and SIGHUP stop every connector, and sets
  /// the calling thread's `is_active`. False, with the thread stopped, when the user could not be changed.
  bool activate();

  /// Listens on descriptor 0 if that is a listening socket, else on the option "socket", else on "port" and
  /// "interface"; then activates.
  bool setupServerSocket(Socket::Server &server);
  /// Calls `callback` on this thread for each client, until the thread is stopped. To keep the connection, the
  /// callback moves or copies it. False when there was no socket to listen on.
  bool serveCallbackSocket(const std::function<void(Socket::Connection &, Socket::Server &)> &callback);
  /// The same with a thread of its own for each client.
  bool serveThreadedSocket(int (*handler)(Socket::Connection &));

  /// Only passes the signal on to a normal thread.
  static void signal_handler(int signal, siginfo_t *info, void *context);
  /// For programs of our own: in a host, SIGCHLD is not ours to take.
  static void installDefaultChildSignalHandler();
  /// Names a listening socket that SIGINT and SIGTERM shut down; its owner resets this to -1 before closing it.
  static void setServerFD(int fd);
  /// While this `std::mutex` is held, a signal leaves that socket alone.
  static void setMutexAborter(void *mutex);

  /// Removes this user's leftover "Vek" files from the shared-memory folder.
  static void wipeShm(const std::string &folder = "/dev/shm");

  /// Where `setupServerSocket` listens.
  Socket::Address boundAddress;

private:
  void addValue(const std::string &name, JSON::Value value) { optionTable[name]["value"].append(std::move(value)); }
  bool scanOptions(std::vector<char *> &arguments);
  bool takePositionals(std::span<char *const> arguments);
  bool acceptUntilStopped(const std::function<void(Socket::Connection &, Socket::Server &)> &callback, bool mayRestart);

  JSON::Value optionTable;
};

} // namespace Util
