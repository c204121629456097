#include "cloud/behaviour.h"
#include "util/timeouts.h"

#include <csignal>
#include <sys/stat.h>

using namespace testing;
using namespace std::chrono_literals;

namespace Testing {
namespace {

/// OpenSSH's server. The test's home folder knows its host key.
struct SftpPeer : FolderPeer {
  explicit SftpPeer(const Files &files) : FolderPeer(files), sshd(configure()) {
    waitForPort(port, sshd);
    trustHostKey("host");
    setenv("HOME", home.path().c_str(), 1);
    scheme = "sftp";
    options = {{"endpoint", loopbackUrl(port, "", "ssh")}, {"key", home / "user"}};
    wrongCredentials = {{"key", home / "stranger"}};
    rootPrefix = folder / "";
  }

  Arguments configure() const {
    mkdir("/run/sshd", 0755);
    for (const char *name : {"host", "user", "stranger"})
      outputOf({"ssh-keygen", "-t", "ed25519", "-N", "", "-f", home / name});
    writeFile(home / "sshd_config", "ListenAddress 127.0.0.1:" + std::to_string(port) + "\nHostKey " + home / "host" +
                                        "\nAuthorizedKeysFile " + home / "user.pub" +
                                        "\nStrictModes no\nPidFile none\nSetEnv HOME=" + home.path() +
                                        "\nSubsystem sftp echo $$ >" + home / "pid" +
                                        "; exec /usr/lib/openssh/sftp-server -d " + folder.path() + "\n");
    return {"/usr/sbin/sshd", "-D", "-e", "-f", home / "sshd_config"};
  }

  void trustHostKey(const std::string &name) const {
    writeFile(home / ".ssh/known_hosts",
              "[127.0.0.1]:" + std::to_string(port) + " " + readFile(home / (name + ".pub")));
  }

  /// To the program that serves the latest session.
  void signalSession(int number) const { kill(std::stoi(readFile(home / "pid")), number); }

  TempDir home;
  uint16_t port = freePort();
  Process sshd;
};

INSTANTIATE_TEST_SUITE_P(Sftp, Behaviour, Values(startPeer<SftpPeer>));

TEST(Sftp, ChecksHostKeysAsItsOptionSays) {
  const SftpPeer peer({});
  const auto list = [&](const char *strategy) {
    return Handle("sftp", with(peer.options, {{"known_hosts_strategy", strategy}})).list("/");
  };
  writeFile(peer.home / ".ssh/known_hosts", "");
  EXPECT_EQ(list("ACCEPT"), "[]");
  EXPECT_THAT(list(""), failsWith("PermissionDenied"));
  EXPECT_EQ(list("add"), "[]");
  EXPECT_EQ(list("strict"), "[]");

  peer.trustHostKey("stranger");
  EXPECT_THAT(list("strict"), failsWith("PermissionDenied"));
  EXPECT_THAT(list("add"), failsWith("PermissionDenied"));
  EXPECT_EQ(list("accept"), "[]");
}

TEST(Sftp, ReplacesDeadSessionsAndLeavesNoDescriptor) {
  const SftpPeer peer(Files{{"a", "abc"}});
  ASSERT_EQ(symlink("a", (peer.folder / "link").c_str()), 0);
  const auto useHandle = [&] {
    const Handle handle("sftp", peer.options);
    EXPECT_THAT(handle.stat("missing"), failsWith("NotFound"));
    peer.signalSession(SIGKILL);
    EXPECT_THAT(handle.items("/"), ElementsAre("a:3", "link:3"));
    EXPECT_THAT(Handle("sftp", with(peer.options, peer.wrongCredentials)).list("/"), failsWith("PermissionDenied"));
  };
  useHandle();
  const size_t descriptors = descriptorCount();
  useHandle();
  EXPECT_EQ(descriptorCount(), descriptors);
}

TEST(Sftp, AFrozenServerEndsTheTransferCleanly) {
  const SftpPeer peer({});
  expectCleanBreak(peer, [&] { peer.signalSession(SIGSTOP); });
  peer.signalSession(SIGKILL);
}

TEST(Sftp, EndsAReadThatTrickles) {
  Cloud::setTimeouts({.leastRate = 1 << 20, .rateWindow = 300ms});
  const std::string contents = randomBytes(4 << 20);
  const SftpPeer peer(Files{{"film", contents}});
  const TrickleRelay relay(peer.port, 256 << 10, 20ms);
  const Handle handle("sftp", with(peer.options, {{"endpoint", loopbackUrl(relay.port, "", "ssh")},
                                                  {"known_hosts_strategy", "accept"}}));
  EXPECT_THAT(handle.read("film", 0, contents.size()),
              AllOf(StartsWith("error: Unexpected (temporary) at read"),
                    HasSubstr("the server sent fewer than 1048576 bytes/s over 300 ms")));
}

TEST(Sftp, GivesUpOnAServerThatDoesNotGreet) {
  Cloud::setTimeouts({.connect = 200ms});
  SftpPeer peer({});
  peer.sshd.signal(SIGSTOP);
  EXPECT_THAT(Handle("sftp", peer.options).list("/"), HasSubstr("timed out"));
}

} // namespace
} // namespace Testing
