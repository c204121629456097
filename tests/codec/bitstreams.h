// Bitstreams for the codec tests: spelled out by hand, or made and described by ffmpeg.
#pragma once

#include "support/media.h"

#include <map>
#include <string>
#include <vector>

namespace Testing {

/// A NAL unit from blank-separated fields: "0110" is those bits, "8=66" a width and a value, "e5" a ue(v) and "s-2" an
/// se(v). Emulation prevention is added, a stop bit is not.
std::string nalOf(const std::string &fields);

/// The units of an Annex B stream.
std::vector<std::string> splitAnnexB(const std::string &stream);

/// A few frames of a test picture, in a file of their own.
class Encoded {
public:
  /// `options` name the encoder and the file format.
  explicit Encoded(const std::string &options, const std::string &picture = "size=322x182:rate=30000/1001");

  const std::string &path() const { return path_; }
  std::string bytes() const { return readFile(path_); }
  /// One property of the stream according to ffprobe.
  std::string probe(const std::string &property) const;
  double frameRate() const;
  /// The value that ffmpeg first reads for each syntax element of the headers.
  std::map<std::string, std::string> tracedHeaders() const;

private:
  TempDir folder_;
  std::string path_ = folder_ / "clip";
};

/// Checks the "name: number" lines of a listing against traced headers; gives how many were compared.
size_t compareWithTrace(const std::string &listing, const std::map<std::string, std::string> &trace);

} // namespace Testing
