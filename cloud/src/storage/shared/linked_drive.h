// A drive whose files are read through short-lived download links.
#pragma once

#include "storage/shared/drive.h"
#include "storage/shared/path_cache.h"

namespace Cloud {

class LinkedDrive : public Drive {
public:
  Metadata stat(const std::string &path, const Stop &stop) final;
  std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &stop) final;

protected:
  using Drive::Drive;

  virtual Metadata describe(const std::string &path, const Stop &stop) = 0;
  /// The request that downloads the file. It is sent as it is, without the login's token.
  virtual HttpRequest fetchLink(const std::string &path, const Stop &stop) = 0;

private:
  HttpResponse download(const std::string &path, const std::string &bytes, const Stop &stop);

  PathCache<HttpRequest> links_;
};

/// Where a link in an answer from `base` leads; throws Unexpected when it is no link.
Url parseLink(const Url &base, const std::string &link);

} // namespace Cloud
