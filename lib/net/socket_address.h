// Socket addresses, their texts, and the 16-byte binary form on which every address check works.
//
// The binary form of an IPv4 address is its IPv4-mapped IPv6 address. Resolving a name blocks; a numeric address
// never goes to the resolver.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace HTTP {
class URL;
}
namespace Util {
class ResizeablePointer;
}

std::string uint2string(unsigned number);

namespace Socket {

/// The bytes of one IPv4, IPv6 or unix-domain address structure, or none.
class Address {
public:
  Address() = default;
  /// From the raw bytes of an address structure; no text is parsed.
  Address(const std::string &raw);
  Address(const Util::ResizeablePointer &raw);
  Address(const void *address, size_t length = 0) { assign(address, length); }
  /// The first address that the URL's host and port resolve to.
  Address(const HTTP::URL &url);
  Address &operator=(const void *address);
  /// From the 4 or 16 bytes of an IP address; unset for any other number.
  static Address fromIp(std::string_view bytes, uint16_t port);

  /// A `length` of 0 is taken from the address family.
  void assign(const void *address, size_t length = 0);
  /// Makes the address large enough for a socket call to write any address into it.
  void reserve() { used = sizeof storage; }
  void clear() { *this = Address(); }
  void swap(Address &other) { std::swap(*this, other); }

  explicit operator bool() const { return used != 0; }
  /// Without this overload, a test of a non-const address would take the pointer below, which is never null.
  explicit operator bool() { return used != 0; }
  operator sockaddr *() { return reinterpret_cast<sockaddr *>(&storage); }
  operator const sockaddr *() const { return reinterpret_cast<const sockaddr *>(&storage); }
  size_t size() const { return used; }
  int family() const { return storage.ss_family; }

  /// Dotted decimal, or the compressed text of RFC 5952; empty for other families.
  std::string host() const;
  uint16_t port() const;
  std::string toString() const;
  bool is4in6() const;
  /// The 4 or 16 address bytes; null for other families.
  const char *ipPtr() const;
  char *ipPtr();
  /// Empty for other families than IPv4 and IPv6.
  std::string binForm() const;

  /// An unset address equals nothing.
  bool operator==(const Address &other) const;
  bool operator<(const Address &other) const;

private:
  sockaddr_storage storage{};
  size_t used = 0;
};

std::ostream &operator<<(std::ostream &out, const Address &address);

/// Unset unless `host` is a numeric address.
Address numericAddress(const std::string &host, uint16_t port = 0);

struct Resolution {
  std::deque<Address> addresses;
  /// The resolver's text when there are none.
  std::string error;
};
/// One lookup with the given hints of `getaddrinfo`. With `AI_PASSIVE`, an empty host is the wildcard address.
Resolution resolve(const std::string &host, uint16_t port, int family, int socketType, int flags);

/// The UDP addresses of a host. Family 0 gives IPv6 and then IPv4; any other falls back to IPv4.
/// With `mapped`, IPv4 addresses also come as IPv4-mapped ones.
std::deque<Address> getAddrs(std::string host, uint16_t port, int family = AF_UNSPEC, bool mapped = false);
/// The address of `host` that is local and equal to `hint`, or else its last one.
std::string resolveHostToBestExternalAddrGuess(const std::string &host, int family = AF_UNSPEC,
                                               const std::string &hint = "");
/// "IPv4", "IPv6", "Unix", "Unspecified" or "???".
const char *addrFam(int family);

/// These name an IPv4-mapped address by its dotted form. They fail, leaving `host` and `port` alone, on anything
/// but IPv4 and IPv6.
bool getAddrName(const void *address, std::string &host, uint32_t &port);
bool getSocketName(int fd, std::string &host, uint32_t &port);
bool getPeerName(int fd, std::string &host, uint32_t &port);
bool getPeerName(int fd, std::string &host, uint32_t &port, sockaddr *address, socklen_t *length);
std::string sockaddrToString(const sockaddr *address);

/// 17 bytes for each address of "HOST" or "HOST/PREFIX": its binary form, then the prefix length.
std::string getBinForms(std::string host);
/// The text of 4 or 16 address bytes, without the compression of zero groups.
void hostBytesToStr(const char *bytes, size_t length, std::string &out);
/// Whether two binary forms agree in their first `prefix` bits; 0 stands for all of them.
bool matchIPv6Addr(const std::string &a, const std::string &b, uint8_t prefix);
/// Whether the binary form `bin`, exactly 16 bytes, lies in the range "HOST" or "HOST/PREFIX".
bool isBinAddress(const std::string &bin, std::string host);
/// Same port and same address, an IPv4 address being the same as its mapped form.
bool compareAddress(const sockaddr *a, const sockaddr *b);

/// Appends the texts of this machine's interface addresses.
void getLocal(std::deque<std::string> &out);
/// Whether `text` is one of those texts.
bool isLocal(const std::string &text);
/// Whether `host` resolves to one of them.
bool isLocalhost(const std::string &host);

bool checkTrueSocket(int fd);

} // namespace Socket
