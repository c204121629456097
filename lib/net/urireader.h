// Reads a source, whatever it is: a local file, standard input or a descriptor, "http(s)://", "s3+http(s)://", or
// "libvlc://SCHEME/REST" for anything that libVLC can open.
#pragma once

#include "base/data_callback.h"
#include "net/s3.h"
#include "net/url.h"

#include <memory>
#include <span>
#include <vector>

namespace HTTP {

class Source;

/// A source that breaks off is at its end too; `failed` tells the two apart.
class URIReader : public Util::DataCallback {
public:
  static constexpr uint64_t kUnknownSize = UINT64_MAX;
  /// A plain function in place of a `DataCallback`. Its result is not used.
  using Receiver = size_t (*)(const char *data, size_t length);

  /// For the HTTP and S3 sources opened from now on; empty for the client's own.
  std::string userAgent;

  URIReader();
  explicit URIReader(const URL &url);
  explicit URIReader(const std::string &text);
  ~URIReader() override;

  /// Relative to the source opened last, at first to the working directory. A path that exists is taken literally.
  bool open(const std::string &text);
  /// A local URL without a path, or with the path "-", is standard input.
  bool open(const URL &url);
  /// Adopts `fd` and reads it as a stream.
  bool open(int fd);
  void close();

  /// Fills `destination`, waiting as needed. Fewer bytes only at the end, on failure, or when the thread is stopped.
  size_t read(std::span<char> destination);
  /// The same, with the bytes in the reader's own buffer, where they stay until the next call.
  size_t readSome(char *&out, size_t &length, size_t count);
  /// Hands `callback` up to `count` bytes; over HTTP, whatever has arrived. 0 when a brief wait brought nothing.
  size_t readSome(size_t count, Util::DataCallback &callback);
  size_t readSome(size_t count, Receiver receiver);
  void readAll(Util::DataCallback &callback);
  void readAll(Receiver receiver);
  void readAll(char *&out, size_t &length);

  /// Over HTTP, a short step forwards keeps the transfer that is running.
  bool seek(uint64_t position);
  /// The same for a caller who will want only `length` bytes from there, so that a server is asked for no more.
  bool seekRange(uint64_t position, uint64_t length);
  bool isSeekable() const;
  bool isEOF() const;
  explicit operator bool() const { return !isEOF(); }
  /// Whether the last open failed, or reading has since the last seek; and why.
  bool failed() const { return !getError().empty(); }
  const std::string &getError() const;

  uint64_t getSize() const;
  /// Of the next byte. For HTTP it is where the last seek went, and reading does not move it.
  uint64_t getPos() const;
  /// As it was opened, credentials included.
  const URL &getURI() const { return openedUrl; }
  /// The server's address, as text and in binary form.
  std::string getHost() const;
  std::string getBinHost() const;

  /// Accepted for the sake of callers: sources are always binary, and neither progress nor bounds have an effect.
  void binaryMode() {}
  void onProgress(bool (*)(uint8_t)) {}
  void setBounds(size_t, size_t) {}

  /// As a receiver, the reader collects into its own buffer.
  void dataCallback(const char *data, size_t length) override { buffer.append(data, length); }
  size_t getDataCallbackPos() const override { return buffer.size(); }

private:
  bool prepareSeek();
  bool adopt(std::unique_ptr<Source> opened);

  URL openedUrl = localURIResolver();
  std::unique_ptr<Source> source;
  std::string openError;
  uint64_t sizeWhenClosed = kUnknownSize;
  std::string buffer;
  /// Carries bytes from the source to a callback.
  std::vector<char> block;
};

} // namespace HTTP
