/*
 * Wraps socket address structures, converts them to and from text, and resolves and compares them.
 * `resolve` handles literals through `numericAddress` and asks the system only for the rest; the
 * other lookups build on it. Range checks and `compareAddress` use a common 16-byte binary form,
 * in which an IPv4 address follows the mapping bytes of `::ffff:` and so equals its mapped IPv6
 * twin. A prefix length is cut off the text and counted in bits of that form.
 */
#include "net/socket_address.h"

#include "base/log.h"
#include "base/resizeable_pointer.h"
#include "net/url.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <ostream>
#include <sys/stat.h>
#include <sys/un.h>
#include <utility>

using namespace std::literals;

std::string uint2string(unsigned number) { return std::to_string(number); }

namespace Socket {
namespace {

constexpr size_t kBinSize = 16;
// The `sv` suffix keeps the length of 12; a plain C string would end at its first zero byte.
constexpr auto kMappedBytes = "\0\0\0\0\0\0\0\0\0\0\xFF\xFF"sv;
constexpr auto kMappedText = "::ffff:"sv;
// The 12 mapping bytes in bits, added to an IPv4 prefix so that it counts from the start of the
// binary form.
constexpr uint8_t kMappedBits = 96;

std::string withoutMappedText(std::string host) {
  if (host.starts_with(kMappedText)) host.erase(0, kMappedText.size());
  return host;
}

std::string dotted(const char *bytes) {
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, bytes, text, sizeof text);
}

/// The platform's text of an IPv4 or IPv6 address.
std::string standardText(const Address &address) {
  char text[INET6_ADDRSTRLEN];
  // Needs an IPv4 or IPv6 address: for another family `inet_ntop` returns null, which a string
  // cannot be built from.
  return inet_ntop(address.family(), address.ipPtr(), text, sizeof text);
}

// `bytes` must have an even length. The bytes 0D B8 give "db8" with a width of 1 and "0db8" with a
// width of 4.
std::string hexGroups(std::string_view bytes, int width) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char group[8];
    snprintf(group, sizeof group, "%s%0*x", i ? ":" : "", width, uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]));
    text += group;
  }
  return text;
}

/// Unlike `inet_ntop`, this never ends in a dotted address.
std::string compressedText(std::string_view bytes) {
  std::string_view longest;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // Measures the zeros from this group on, rounded down to whole groups. For 2001:db8::1 the run
    // at byte 4 ends at byte 15, so (15 - 4) / 2 * 2 = 10 bytes, or five groups.
    const size_t zeros = (std::min(bytes.find_first_not_of('\0', i), bytes.size()) - i) / 2 * 2;
    if (zeros > longest.size()) longest = bytes.substr(i, zeros);
  }
  // A zero group on its own is written as "0". Returning here also keeps a null `longest.data()`
  // out of the subtraction below.
  if (longest.size() < 4) return hexGroups(bytes, 1);
  const size_t start = longest.data() - bytes.data();
  return hexGroups(bytes.substr(0, start), 1) + "::" + hexGroups(bytes.substr(start + longest.size()), 1);
}

bool isInternet(const void *address) {
  const int family = address ? static_cast<const sockaddr *>(address)->sa_family : AF_UNSPEC;
  return family == AF_INET || family == AF_INET6;
}

size_t structureSize(int family) {
  switch (family) {
  case AF_INET: return sizeof(sockaddr_in);
  case AF_INET6: return sizeof(sockaddr_in6);
  case AF_UNIX: return sizeof(sockaddr_un);
  default: return 0;
  }
}

// EAI_SYSTEM leaves the real reason in errno, so call this before anything else can change that.
const char *gai_strmagic(int code) { return code == EAI_SYSTEM ? strerror(errno) : gai_strerror(code); }

/// Cuts "/PREFIX" off `host`.
uint8_t takePrefix(std::string &host, uint8_t otherwise) {
  const size_t slash = host.find('/');
  if (slash == host.npos) return otherwise;
  const auto prefix = static_cast<uint8_t>(strtol(host.c_str() + slash + 1, nullptr, 10));
  host.erase(slash);
  return prefix;
}

std::deque<Address> interfaceAddresses() {
  std::deque<Address> addresses;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list)) return addresses;
  // The list also holds link-level addresses and entries without one, which are left out. The
  // copies made here outlive the list.
  for (const ifaddrs *entry = list; entry; entry = entry->ifa_next)
    if (isInternet(entry->ifa_addr)) addresses.emplace_back(entry->ifa_addr);
  freeifaddrs(list);
  return addresses;
}

std::string bytesText(const std::string &bytes) {
  std::string text;
  hostBytesToStr(bytes.data(), bytes.size(), text);
  return text;
}

} // namespace

// `raw` holds the bytes of a socket address structure, not text.
Address::Address(const std::string &raw) {
  if (!raw.empty()) assign(raw.data(), raw.size());
}

Address::Address(const Util::ResizeablePointer &raw) {
  if (raw.size()) assign(static_cast<const char *>(raw), raw.size());
}

Address::Address(const HTTP::URL &url) {
  const auto addresses = getAddrs(url.host, url.getPort());
  if (addresses.empty()) {
    VESK_LOG(Warn, "Could not resolve address for %s:%hu", url.host.c_str(), url.getPort());
    return;
  }
  *this = addresses.front();
  if (addresses.size() > 1)
    VESK_LOG(Warn, "Multiple addresses found for %s:%hu; only using %s", url.host.c_str(), url.getPort(),
             toString().c_str());
}

Address &Address::operator=(const void *address) {
  assign(address);
  return *this;
}

// A `length` of 0 means that the size follows from the family. Input without a usable size leaves
// the address unset, whatever it held before.
void Address::assign(const void *address, size_t length) {
  if (address && !length) length = structureSize(static_cast<const sockaddr *>(address)->sa_family);
  // Building a fresh object first allows `address` to point into this one's own storage.
  Address fresh;
  if (address && length) {
    fresh.used = std::min(length, sizeof storage);
    memcpy(&fresh.storage, address, fresh.used);
  } else {
    VESK_LOG(Fail, "Cannot assign address from size-less pointer: address family not recognized");
  }
  *this = fresh;
}

// Null for an unset or unix address, which `port` and `toString` use as their test.
const char *Address::ipPtr() const {
  const auto *start = reinterpret_cast<const char *>(&storage);
  if (family() == AF_INET) return start + offsetof(sockaddr_in, sin_addr);
  return family() == AF_INET6 ? start + offsetof(sockaddr_in6, sin6_addr) : nullptr;
}

char *Address::ipPtr() { return const_cast<char *>(std::as_const(*this).ipPtr()); }

uint16_t Address::port() const {
  // Both structures keep the port at the same offset, so the IPv4 one can read either.
  static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
  sockaddr_in front;
  memcpy(&front, &storage, sizeof front);
  return ipPtr() ? ntohs(front.sin_port) : 0;
}

std::string Address::binForm() const {
  if (family() == AF_INET) return std::string(kMappedBytes).append(ipPtr(), 4);
  return family() == AF_INET6 ? std::string(ipPtr(), kBinSize) : "";
}

Address Address::fromIp(std::string_view bytes, uint16_t port) {
  if (bytes.size() != 4 && bytes.size() != kBinSize) return {};
  // The placeholder supplies the family, size and port; the given bytes then replace its address.
  Address address = numericAddress(bytes.size() == 4 ? "0.0.0.0" : "::", port);
  bytes.copy(address.ipPtr(), bytes.size());
  return address;
}

bool Address::is4in6() const { return family() == AF_INET6 && binForm().starts_with(kMappedBytes); }

std::string Address::host() const {
  if (family() == AF_INET) return dotted(ipPtr());
  if (is4in6()) return std::string(kMappedText) + dotted(ipPtr() + kMappedBytes.size());
  return family() == AF_INET6 ? compressedText(binForm()) : "";
}

std::string Address::toString() const {
  if (!used) return "unset address";
  if (!ipPtr()) return "unknown address type";
  return (family() == AF_INET6 ? "[" + host() + "]" : host()) + ":" + std::to_string(port());
}

bool Address::operator==(const Address &other) const {
  return used && used == other.used && !memcmp(&storage, &other.storage, used);
}

bool Address::operator<(const Address &other) const {
  return used != other.used ? used < other.used : memcmp(&storage, &other.storage, used) < 0;
}

std::ostream &operator<<(std::ostream &out, const Address &address) { return out << address.toString(); }

// Asks no name service. IPv4 is tried first; a host name, or an address with a zone, gives an
// unset result.
Address numericAddress(const std::string &host, uint16_t port) {
  sockaddr_in v4{.sin_family = AF_INET, .sin_port = htons(port)};
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) return {&v4};
  sockaddr_in6 v6{.sin6_family = AF_INET6, .sin6_port = htons(port)};
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) return {&v6};
  return {};
}

Resolution resolve(const std::string &host, uint16_t port, int family, int socketType, int flags) {
  if (const Address numeric = numericAddress(host, port)) {
    if (family == AF_UNSPEC || family == numeric.family()) return {{numeric}};
    if (family == AF_INET6 && flags & AI_V4MAPPED) return {{numericAddress(std::string(kMappedText) + host, port)}};
    return {.error = gai_strmagic(EAI_NONAME)};
  }
  const addrinfo hints{.ai_flags = flags, .ai_family = family, .ai_socktype = socketType};
  // A null name with AI_PASSIVE asks for the wildcard address to bind to.
  const char *name = host.empty() && flags & AI_PASSIVE ? nullptr : host.c_str();
  addrinfo *list = nullptr;
  if (const int code = getaddrinfo(name, std::to_string(port).c_str(), &hints, &list))
    return {.error = gai_strmagic(code)};
  Resolution result;
  for (const addrinfo *entry = list; entry; entry = entry->ai_next)
    result.addresses.emplace_back(entry->ai_addr, entry->ai_addrlen);
  freeaddrinfo(list);
  return result;
}

std::deque<Address> getAddrs(std::string host, uint16_t port, int family, bool mapped) {
  host = withoutMappedText(std::move(host));
  const int flags = AI_PASSIVE | AI_ADDRCONFIG | (mapped ? AI_ALL | AI_V4MAPPED : 0);
  auto addresses = resolve(host, port, family ? family : AF_INET6, SOCK_DGRAM, flags).addresses;
  // Adds IPv4 when no family was asked for, and as a fallback when an IPv6 lookup found nothing.
  // IPv6 results thus come first.
  if (family == AF_UNSPEC || (addresses.empty() && family != AF_INET))
    std::ranges::copy(resolve(host, port, AF_INET, SOCK_DGRAM, flags).addresses, std::back_inserter(addresses));
  return addresses;
}

std::string resolveHostToBestExternalAddrGuess(const std::string &host, int family, const std::string &hint) {
  if (host.empty()) return "";
  const auto [addresses, error] = resolve(host, 0, family, 0, AI_ADDRCONFIG);
  if (addresses.empty()) VESK_LOG(Fail, "Could not resolve %s! Error: %s", host.c_str(), error.c_str());
  std::string text;
  // The last address wins, unless an earlier one equals `hint` and belongs to this machine.
  for (const Address &address : addresses) {
    text = withoutMappedText(standardText(address));
    VESK_LOG(High, "Resolved to %s addr [%s]", addrFam(address.family()), text.c_str());
    if (text == hint && isLocal(text)) break;
  }
  return text;
}

const char *addrFam(int family) {
  switch (family) {
  case AF_UNSPEC: return "Unspecified";
  case AF_UNIX: return "Unix";
  case AF_INET: return "IPv4";
  case AF_INET6: return "IPv6";
  default: return "???";
  }
}

bool getAddrName(const void *raw, std::string &host, uint32_t &port) {
  if (!isInternet(raw)) return false;
  const Address address(raw);
  host = address.is4in6() ? bytesText(address.binForm()) : standardText(address);
  port = address.port();
  VESK_LOG(High, "%s addr [%s:%u]", addrFam(address.family()), host.c_str(), port);
  return true;
}

bool getSocketName(int fd, std::string &host, uint32_t &port) {
  Address address;
  socklen_t length = sizeof(sockaddr_storage);
  return !getsockname(fd, address, &length) && getAddrName(static_cast<sockaddr *>(address), host, port);
}

bool getPeerName(int fd, std::string &host, uint32_t &port, sockaddr *address, socklen_t *length) {
  // `getpeername` overwrites the length with the full size even if it had to truncate, so the room
  // is kept for comparison.
  const socklen_t room = *length;
  return !getpeername(fd, address, length) && *length <= room && getAddrName(address, host, port);
}

bool getPeerName(int fd, std::string &host, uint32_t &port) {
  Address address;
  socklen_t length = sizeof(sockaddr_storage);
  return getPeerName(fd, host, port, address, &length);
}

std::string sockaddrToString(const sockaddr *address) {
  std::string host;
  uint32_t port = 0;
  getAddrName(address, host, port);
  return host;
}

// Returns records of 17 bytes, one for each resolved address: 16 for the binary form and one for
// the prefix, which is 128 if none is given.
std::string getBinForms(std::string host) {
  if (host.empty()) return std::string(kBinSize + 1, '\0');
  const uint8_t prefix = takePrefix(host, 128);
  std::string forms;
  for (const Address &address : resolve(host, 0, AF_UNSPEC, SOCK_STREAM, AI_ADDRCONFIG).addresses) {
    forms += address.binForm();
    forms += static_cast<char>(address.family() == AF_INET && prefix <= 32 ? prefix + kMappedBits : prefix);
  }
  return forms;
}

void hostBytesToStr(const char *bytes, size_t length, std::string &out) {
  // IPv6 addresses whose first 15 bytes are zero, such as ::1, are shortened; the others get four
  // digits in every group.
  const std::string_view form(bytes, length);
  if (length == 4 || (length == kBinSize && form.starts_with(kMappedBytes)))
    out = dotted(bytes + length - 4);
  else if (length != kBinSize)
    out = "unknown";
  else
    out = form.find_first_not_of('\0') >= kBinSize - 1 ? compressedText(form) : hexGroups(form, 4);
}

bool matchIPv6Addr(const std::string &a, const std::string &b, uint8_t prefix) {
  if (a.size() < kBinSize || b.size() < kBinSize) return false;
  // 0 stands for no prefix and, like values over 128, means all 128 bits.
  if (!prefix || prefix > 128) prefix = 128;
  VESK_LOG(Medium, "Matching: %s to %s with %u prefix", bytesText(a).c_str(), bytesText(b).c_str(), prefix);
  // A prefix of 20 compares 2 whole bytes and the top 4 bits of the third, where the XOR shifted
  // right by 4 must be 0.
  const size_t whole = prefix / 8;
  const unsigned bits = prefix % 8;
  return !a.compare(0, whole, b, 0, whole) && (!bits || !(uint8_t(a[whole] ^ b[whole]) >> (8 - bits)));
}

bool isBinAddress(const std::string &bin, std::string host) {
  const uint8_t prefix = takePrefix(host, 0);
  if (bin.size() != kBinSize || host.empty()) return false;
  // An IPv4 prefix counts from the end of the mapping bytes, which all IPv4 addresses have in common.
  const bool writtenAsMapped = host.starts_with(kMappedText) && prefix >= kMappedBits;
  const uint8_t ipv4Prefix = writtenAsMapped ? prefix : prefix && prefix <= 32 ? prefix + kMappedBits : 0;
  return std::ranges::any_of(getAddrs(host, 0), [&](const Address &address) {
    const std::string form = address.binForm();
    return matchIPv6Addr(bin, form, form.starts_with(kMappedBytes) ? ipv4Prefix : prefix);
  });
}

bool compareAddress(const sockaddr *a, const sockaddr *b) {
  if (!isInternet(a) || !isInternet(b)) return false;
  const Address first(a), second(b);
  return first.port() == second.port() && first.binForm() == second.binForm();
}

void getLocal(std::deque<std::string> &out) {
  std::ranges::transform(interfaceAddresses(), std::back_inserter(out), standardText);
}

// Compares text, so `text` must be spelled as `inet_ntop` does it; IPv4 addresses also match in
// their mapped spelling.
bool isLocal(const std::string &text) {
  const auto equals = [&](const std::string &own) {
    VESK_LOG(Insane, "Comparing '%s'  to '%s'", text.c_str(), own.c_str());
    return text == own;
  };
  return std::ranges::any_of(interfaceAddresses(), [&](const Address &address) {
    const std::string own = standardText(address);
    return equals(own) || (address.family() == AF_INET && equals(std::string(kMappedText) + own));
  });
}

bool isLocalhost(const std::string &host) {
  const std::string forms = getBinForms(host);
  // Steps through the 17-byte records of `getBinForms`, leaving out the prefix byte of each.
  for (size_t i = 0; i < forms.size(); i += kBinSize + 1)
    if (isLocal(bytesText(forms.substr(i, kBinSize)))) return true;
  return false;
}

bool checkTrueSocket(int fd) {
  struct stat status;
  return fd >= 0 && !fstat(fd, &status) && S_ISSOCK(status.st_mode);
}

} // namespace Socket
