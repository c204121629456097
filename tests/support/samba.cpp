#include "support/samba.h"

#include "support/network.h"

#include <csignal>

namespace Testing {
namespace {

constexpr const char *kSettings = R"([global]
server role = standalone server
smb ports = 445
interfaces = lo
bind interfaces only = yes
disable netbios = yes
load printers = no
rpc start on demand helpers = no
)";

} // namespace

// A socket on its standard input would make it serve that one connection. In a network of its own that a user made, it
// may not set its groups: one wrapper lets it believe that it did. It looks up its own host name, which no name server
// answers in that network: the other wrapper gives it one that it finds in a file.
SmbServer::SmbServer(const std::string &folder, const std::string &password)
    : process_(configure(folder, password),
               {.environment = {"LD_PRELOAD=libuid_wrapper.so libnss_wrapper.so", "UID_WRAPPER=1", "UID_WRAPPER_ROOT=1",
                                "NSS_WRAPPER_HOSTNAME=smb-test", "NSS_WRAPPER_HOSTS=" + state_ / "hosts"},
                .input = ""}) {
  waitForPort(445, process_);
}

// A child program leads a process group of its own.
void SmbServer::signal(int number) const { ::kill(-process_.pid(), number); }

Arguments SmbServer::configure(const std::string &folder, const std::string &password) const {
  writeFile(state_ / "hosts", "127.0.0.1 smb-test\n");
  std::string settings = kSettings;
  for (const char *option :
       {"private dir", "lock directory", "state directory", "cache directory", "pid directory", "ncalrpc dir"})
    settings += std::string(option) + " = " + state_.path() + "\n";
  // Samba's users are local accounts: "bob" stands for the one that the test runs as.
  writeFile(state_ / "users", "root = bob\n");
  settings += "username map = " + state_ / "users" + "\n[media]\npath = " + folder + "\nvalid users = root\n";
  writeFile(state_ / "smb.conf", settings);
  outputOf({"smbpasswd", "-c", state_ / "smb.conf", "-s", "-a", "root"}, {.input = password + "\n" + password + "\n"});
  return {"/usr/sbin/smbd", "--foreground", "--no-process-group", "--debug-stdout", "-s", state_ / "smb.conf"};
}

} // namespace Testing
