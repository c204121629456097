#include "base/tmp_folder.h"
#include "base/util.h"
#include "connector/config.h"
#include "net/socket_server.h"
#include "support/log.h"
#include "support/network.h"

#include <gmock/gmock.h>
#include <grp.h>
#include <thread>

namespace {

using testing::HasSubstr;

constexpr int64_t kLongMs = 60'000;

int greet(Socket::Connection &client) {
  client.SendNow("hello");
  return 0;
}

struct Listener : Util::Config {
  Listener() : Config("x") {
    JSON::Value capabilities;
    addConnectorOptions(port, capabilities);
    getOption("interface") = "127.0.0.1";
  }
  int start() {
    return Util::startThread([this] { EXPECT_TRUE(serveThreadedSocket(greet)); });
  }
  /// What a client gets, once one is let in.
  std::string visit() const {
    Util::UniqueFd client;
    EXPECT_TRUE(Testing::waitUntil([&] { return bool(client = Testing::connectTo(port)); }));
    return Testing::receiveUntil(client.get());
  }

  const uint16_t port = Testing::freePort();
};

TEST(Serving, AConnectionOutlivesTheCallbackThatCopiedIt) {
  Listener listener;
  const int pid = Util::startThread([&] {
    Socket::Connection previous;
    listener.serveCallbackSocket([&](Socket::Connection &client, Socket::Server &) {
      greet(previous);
      previous = client;
    });
  });
  Util::UniqueFd first;
  ASSERT_TRUE(Testing::waitUntil([&] { return bool(first = Testing::connectTo(listener.port)); }));
  const Util::UniqueFd second = Testing::connectTo(listener.port);
  EXPECT_EQ(Testing::receiveUntil(first.get()), "hello");
  Util::stopThread(pid);
  EXPECT_TRUE(Util::waitForThread(pid, kLongMs));
}

TEST(Serving, ASignalStopsEveryListenerAndTheyCanStartAgain) {
  Listener one, two;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    const std::string log = Testing::logOf([&] {
      one.start();
      two.start();
      EXPECT_EQ(one.visit() + two.visit(), "hellohello");
      kill(getpid(), SIGPIPE);
      kill(getpid(), signal);
      EXPECT_TRUE(Util::waitForAllThreads(kLongMs));
    });
    EXPECT_FALSE(Testing::connectTo(one.port) || Testing::connectTo(two.port));
    if (signal == SIGTERM) {
      EXPECT_THAT(log, HasSubstr(Util::formatString("exit reason: signal Terminated (15) from process %d", getpid())));
    }
  }
  struct sigaction child {};
  sigaction(SIGCHLD, nullptr, &child);
  EXPECT_EQ(child.sa_handler, SIG_DFL);
}

TEST(Serving, AStopBeforeListeningSticksButOnlyForThatRun) {
  Listener listener;
  std::atomic<int> secondRun = 0;
  const std::jthread thread([&] {
    listener.activate();
    Util::stopThread(Util::getPid());
    EXPECT_TRUE(listener.serveThreadedSocket(greet));
    secondRun = Util::getPid();
    EXPECT_TRUE(listener.serveThreadedSocket(greet));
  });
  EXPECT_TRUE(Testing::waitUntil([&] { return secondRun != 0; }));
  EXPECT_EQ(listener.visit(), "hello");
  Util::stopThread(secondRun);
}

TEST(Serving, OnlyAListeningStandardInputReplacesTheOptions) {
  const Util::UniqueFd savedInput(dup(STDIN_FILENO));
  Listener inherited, configured;
  Socket::Server server(inherited.port, "127.0.0.1");
  const Util::UniqueFd client = Testing::connectTo(inherited.port);
  for (const int input : {client.get(), server.getSocket()}) {
    dup2(input, STDIN_FILENO);
    const int pid = configured.start();
    EXPECT_EQ((input == client.get() ? configured : inherited).visit(), "hello");
    Util::stopThread(pid);
    ASSERT_TRUE(Util::waitForAllThreads(kLongMs));
  }
  dup2(savedInput.get(), STDIN_FILENO);
  server.close();
}

TEST(Serving, ARestartLeavesAUnixListenerOpen) {
  Util::Config config("x");
  config.addOption("socket", "{}");
  config.getOption("socket", true).append(Util::generateUUID());
  const std::string path = Util::getTmpFolder() + config.getString("socket");
  Util::Config::is_restarting = true;
  const int pid =
      Util::startThread([&] { config.serveCallbackSocket([](auto &, auto &) { Util::Config::is_active = false; }); });
  EXPECT_TRUE(Testing::waitUntil([&] { return Testing::fileExists(path) && Socket::Connection(path).connected(); }));
  EXPECT_TRUE(Util::waitForThread(pid, kLongMs));
  EXPECT_TRUE(Socket::Connection(path).connected());
  Util::Config::is_restarting = false;
  unlink(path.c_str());
}

TEST(Serving, NothingIsServedWithoutASocketOrUnderTheWrongUser) {
  Listener listener;
  listener.getOption("username") = "no-such-user";
  const std::string log = Testing::logOf([&] {
    std::jthread([&] {
      EXPECT_FALSE(Util::Config("x").serveThreadedSocket(greet));
      EXPECT_FALSE(listener.activate());
      EXPECT_FALSE(Util::Config::is_active);
      EXPECT_FALSE(listener.serveThreadedSocket(greet));
    });
  });
  EXPECT_THAT(log, HasSubstr("Failed to open listening socket"));
  EXPECT_THAT(log, HasSubstr("could not setuid no-such-user: could not get PID"));
  EXPECT_FALSE(Testing::connectTo(listener.port));
}

TEST(Serving, ChangingUserGivesUpTheGroupsToo) {
  const auto changeUser = [] {
    const bool privileged = geteuid() == 0;
    const gid_t rootGroup = 0;
    setgroups(1, &rootGroup);
    if (Util::setUser("daemon") != privileged) return 1;
    return privileged && (!getuid() || !getgid() || group_member(rootGroup) || !Util::setUser("daemon")) ? 2 : 0;
  };
  EXPECT_EXIT(_exit(changeUser()), testing::ExitedWithCode(0), "");
}

TEST(Serving, WipesOnlyItsOwnSharedMemoryFiles) {
  const Testing::TempDir folder;
  for (const char *name : {"VekMeta", "MyVektor"}) Testing::writeFile(folder / name, "");
  Util::Config::wipeShm(folder.path());
  EXPECT_THAT(Util::listFolder(folder.path()), testing::ElementsAre("MyVektor"));
}

} // namespace
