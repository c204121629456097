/*
 * Checks TLS connections against other implementations: as a client of `openssl s_server`, and as
 * a server for curl. The fixture makes a certificate, names it as the trusted root through
 * SSL_CERT_FILE and starts the server, so the variable has to be set before a connection is
 * opened. The tests cover trust, key logging, writes that have to wait, buffered plaintext,
 * protocol versions and stopping a handshake.
 */
#include "net/fixtures.h"
#include "net/socket_server.h"
#include "net/tls_compat.h"
#include "support/scripted_server.h"

#include <sys/stat.h>

using namespace Testing;
using Socket::Connection;
using testing::HasSubstr;

namespace {

class TlsClient : public testing::Test {
protected:
  TlsClient() {
    setenv("SSL_CERT_FILE", files.certificate.c_str(), 1);
    waitForPort(port, server);
  }

  // The order of the members matters: each initializer uses those above it, and the server's
  // command line needs the folder, the files and the port.
  TempDir folder;
  Certificate files = makeCertificate(folder);
  uint16_t port = freePort();
  Process server{{"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                  files.certificate, "-key", files.key, "-keylogfile", folder / "server.keys"}};
};

TEST_F(TlsClient, TrustsOnlyTheRightNameUnderAKnownRoot) {
  Connection connection;
  const size_t before = descriptorCount();
  for (const auto &[name, trusted] :
       {std::pair("", true), {"localhost", true}, {"other", false}, {"127.0.0.2", false}}) {
    connection.open("127.0.0.1", port, true, true, name);
    EXPECT_EQ(connection.connected(), trusted) << name;
    // A copy is not connected even where the original is: a TLS session cannot be carried on by
    // two holders.
    EXPECT_FALSE(Connection(connection));
  }
  // The server keeps its certificate and only the trusted root changes, so the variable has to be
  // read again for each open.
  setenv("SSL_CERT_FILE", makeCertificate(folder, "stranger").certificate.c_str(), 1);
  connection.open("127.0.0.1", port, false, true);
  EXPECT_THAT(connection.getError(), HasSubstr("verification failed"));
  // The last open failed, so neither it nor the connections it replaced may have left a
  // descriptor.
  EXPECT_EQ(descriptorCount(), before);
}

TEST_F(TlsClient, LogsTheSameKeysAsItsPeer) {
  setenv("SSLKEYLOGFILE", (folder / "client.keys").c_str(), 1);
  ASSERT_TRUE(Connection("localhost", port, false, true));
  const std::string line = split(readFile(folder / "client.keys"), '\r').at(0);
  // The server writes its log in its own time, so the line is waited for. A match means that both
  // sides derived the same secret.
  EXPECT_TRUE(waitUntil([&] { return readFile(folder / "server.keys").find(line + "\n") != std::string::npos; }));
  struct stat status;
  stat((folder / "client.keys").c_str(), &status);
  // Whoever can read these keys can decrypt the session, so only the owner gets access.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(TlsClient, WritesThatHadToWaitArriveExactlyOnce) {
  Connection connection("localhost", port, true, true);
  const std::string bytes = toHex(randomBytes(1 << 20));
  const int small = 4096;
  setsockopt(connection.getSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  // A stopped server reads nothing, so the small send buffer fills and later writes have to wait.
  server.signal(SIGSTOP);
  for (size_t i = 0; i < bytes.size(); i += 100'003)
    connection.sendTogether({bytes.substr(i, 3), bytes.substr(std::min(i + 3, bytes.size()), 100'000)});
  EXPECT_TRUE(connection.sendingBlocked(1));
  const int large = 1 << 20;
  // mbedTLS wants an unfinished write repeated with the same arguments. There is now room for much
  // more, so a retry with another length would show up as missing or doubled bytes.
  setsockopt(connection.getSocket(), SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
  server.signal(SIGCONT);
  connection.close(60000);
  EXPECT_TRUE(waitUntil([&] { return server.output().size() >= bytes.size(); }));
  EXPECT_TRUE(server.output() == bytes);
}

TEST_F(TlsClient, PlaintextInsideTheSessionCountsAsReadable) {
  Connection connection("localhost", port, false, true);
  char byte = 0;
  EXPECT_EQ(connection.iread(&byte, 1, MSG_DONTWAIT), 0u);
  server.write("ab");
  // Both bytes came in one write; taking one leaves "b" decrypted inside the session. The socket
  // may have nothing left to report, so waitReadable has to ask the session as well.
  EXPECT_EQ(connection.iread(&byte, 1), 1u);
  EXPECT_TRUE(connection.waitReadable(0));
  EXPECT_TRUE(connection.spool());
  EXPECT_EQ(byte + connection.Received().get(), "ab");
  EXPECT_FALSE(connection.waitReadable(0));
}

TEST(TlsHandshake, NeedsTls12OrLater) {
  const TempDir folder;
  const Certificate files = makeCertificate(folder);
  setenv("SSL_CERT_FILE", files.certificate.c_str(), 1);
  // The last version has to succeed, which shows that the others fail for their age and not
  // because of the setup.
  for (const auto &[version, spoken] : {std::pair("-tls1", false), {"-tls1_1", false}, {"-tls1_2", true}}) {
    const uint16_t port = freePort();
    // The lowest security level, or the server would not offer the old versions at all.
    Process server({"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                    files.certificate, "-key", files.key, version, "-cipher", "DEFAULT@SECLEVEL=0"});
    waitForPort(port, server);
    const Connection connection("localhost", port, false, true);
    EXPECT_EQ(connection.connected(), spoken) << version;
  }
}

TEST(TlsHandshake, EndsWhenTheThreadIsStopped) {
  const ScriptedServer silent({{""}});
  // The server accepts but sends nothing, so the client hangs in its handshake. The stop waits
  // until the connection has been counted.
  EXPECT_TRUE(endsOnStop([&] { EXPECT_FALSE(Connection("127.0.0.1", silent.port(), false, true)); },
                         [&] { return silent.connections() == 1; }));
}

TEST(TlsServer, AnswersCurl) {
  const TempDir folder;
  const Certificate files = makeCertificate(folder);
  Tls::Random random;
  Tls::Chain chain;
  Tls::KeyPair key;
  Tls::Config config;
  // The calls return 0 on success, so the chain ends at the first failure. The generator is seeded
  // first because parsing the key uses it.
  ASSERT_FALSE(random.seed("test") || mbedtls_x509_crt_parse_file(chain, files.certificate.c_str()) ||
               Tls::parseKeyFile(key, files.key.c_str(), random) ||
               mbedtls_ssl_config_defaults(config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                           MBEDTLS_SSL_PRESET_DEFAULT) ||
               mbedtls_ssl_conf_own_cert(config, chain, key));
  mbedtls_ssl_conf_rng(config, mbedtls_ctr_drbg_random, random.get());

  Socket::Server server(kAnyPort, "127.0.0.1");
  Process curl({"curl", "-sS", "--cacert", files.certificate, loopbackUrl(server.getBoundAddr().port(), "/", "https")});
  Connection client = server.accept();
  ASSERT_TRUE(client.sslAccept(config, random.get()));
  client.setBlocking(true);
  ASSERT_TRUE(client.spool());
  // Only the first line: the buffer hands out its content cut after the newline.
  EXPECT_EQ(client.Received().get(), "GET / HTTP/1.1\r\n");
  client.SendNow(httpResponse("200 OK", "secret"));
  EXPECT_EQ(curl.wait(), 0);
  EXPECT_EQ(curl.output(), "secret");
  server.close();
}

} // namespace
