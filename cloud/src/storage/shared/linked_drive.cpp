#include "storage/shared/linked_drive.h"

#include "transport/http_range.h"

namespace Cloud {

Metadata LinkedDrive::stat(const std::string &path, const Stop &stop) {
  // A link may lead to an earlier version than the one whose size the caller is about to learn.
  links_.forget(path);
  return describe(path, stop);
}

std::unique_ptr<ByteStream> LinkedDrive::read(const std::string &path, ByteRange range, const Stop &stop) {
  return readHttpRange(range, [=, this](const std::string &bytes) { return download(path, bytes, stop); });
}

HttpResponse LinkedDrive::download(const std::string &path, const std::string &bytes, const Stop &stop) {
  const auto follow = [&](HttpRequest link) {
    link.headers["range"] = bytes;
    return send(std::move(link), stop);
  };
  if (const auto known = links_.find(path)) {
    // The services do not agree on how a link lapses, so any failure calls for a new one.
    try {
      HttpResponse response = follow(*known);
      if (response.ok() || response.status() == 416) return response;
    } catch (const Error &) {
      if (stop.stop_requested()) throw;
    }
    links_.forget(path);
  }
  return follow(links_.put(path, fetchLink(path, stop)));
}

Url parseLink(const Url &base, const std::string &link) {
  const auto url = link.empty() ? std::nullopt : base.follow(link);
  if (!url) throw Error(ErrorKind::Unexpected, "the answer has no usable link");
  return *url;
}

} // namespace Cloud
