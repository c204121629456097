// A URL or a local path, taken apart and normalised.
#pragma once

#include <cstdint>
#include <string>

namespace HTTP {

/// Parsing never fails. A text without a scheme starts with a host, so "file.mp4" is a host and "/file.mp4" a path.
class URL {
public:
  URL() = default;
  URL(const std::string &text);

  /// Without brackets.
  std::string host;
  std::string protocol;
  std::string port;
  /// Without its leading "/". Percent-decoded when the text had a scheme other than "file".
  std::string path;
  /// The query, as written.
  std::string args;
  std::string frag;
  std::string user;
  std::string pass;
  bool ipv6 = false;

  bool isLocalPath() const;
  uint16_t getPort() const;
  /// 0 for a scheme that has none.
  uint16_t getDefaultPort() const;
  void setPort(uint16_t number) { port = std::to_string(number); }

  std::string getUrl() const;
  /// `getUrl` without the password or any token: the form for log lines and messages.
  std::string getLogUrl() const;
  /// Without query and fragment.
  std::string getBareUrl() const;
  /// Without user information and fragment.
  std::string getProxyUrl() const;
  /// The host, in brackets when it is an IPv6 address.
  std::string getBracketedHost() const;
  std::string getEncodedPath() const;
  /// The encoded path with its leading "/", and the query.
  std::string getRequestTarget() const;
  std::string getFilePath() const { return "/" + path; }
  std::string getExt() const;
  /// The folder, ending in "/", against which relative links resolve.
  std::string getBase() const;

  /// `text` resolved against this URL.
  URL link(const std::string &text) const;
  /// This URL relative to the base of `other` when it lies below that, or else in full.
  std::string getLinkFrom(const URL &other) const;

  /// Ignores user information and fragment.
  bool operator==(const URL &other) const;
};

/// The working directory as a "file" URL, the base of relative paths.
URL localURIResolver();

} // namespace HTTP
