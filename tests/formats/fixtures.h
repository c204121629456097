// What the tests of the container formats share.
#pragma once

#include "formats/flv_tag.h"
#include "net/socket.h"
#include "support/media.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace Testing {

using File = std::unique_ptr<FILE, int (*)(FILE *)>;
inline File openFile(const std::string &path, const char *mode = "rb") { return {fopen(path.c_str(), mode), fclose}; }

/// Makes a file of what `write` sends to a connection; gives `path`.
inline std::string sendToFile(const std::string &path, const std::function<void(Socket::Connection &)> &write) {
  Socket::Connection connection(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), -1);
  write(connection);
  return path;
}

inline std::string sentBy(const std::function<void(Socket::Connection &)> &write) {
  const TempDir folder;
  return readFile(sendToFile(folder / "sent", write));
}

/// Every packet of a file as ffmpeg sees it: its times and flags, and a digest of its bytes.
inline std::vector<std::string> packetsOf(const std::string &path) {
  return split(ffprobe("-show_data_hash md5 -of csv=p=0 -show_entries packet=data_hash,pts,dts,flags", {path}));
}

inline std::vector<FLV::Tag> tagsOf(const std::string &flv) {
  std::vector<FLV::Tag> tags;
  FLV::Tag tag;
  FLV::Parse_Error = false;
  for (unsigned pos = 0; pos < flv.size() && !FLV::Parse_Error;)
    if (tag.MemLoader(flv.data(), flv.size(), pos)) tags.push_back(tag);
  return tags;
}

inline std::string flvFileHeader() { return {FLV::Header, sizeof FLV::Header}; }

} // namespace Testing
