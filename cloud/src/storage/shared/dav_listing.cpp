#include "storage/shared/dav_listing.h"

#include "util/encoding.h"
#include "util/size.h"
#include "util/text.h"

#include <cctype>

namespace Cloud {

namespace {

/// The scheme of a URL, as RFC 3986 spells it.
bool hasScheme(std::string_view reference) {
  const size_t colon = reference.find(':');
  if (colon == reference.npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(reference[0]))) return false;
  return reference.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                      "0123456789+-.") == reference.npos;
}

bool isHttp(std::string_view scheme) {
  const std::string lower = lowerCased(scheme);
  return lower == "http" || lower == "https";
}

/// The origin and the encoded path that `href` refers to from `answered`; nothing when it names no path of an HTTP
/// server.
std::optional<std::pair<std::string, std::string>> referredPath(std::string_view href, const Url &answered) {
  std::string_view origin;
  if (hasScheme(href)) {
    const size_t authority = href.find("//");
    if (authority != href.find(':') + 1 || !isHttp(href.substr(0, href.find(':')))) return std::nullopt;
    origin = href.substr(0, href.find('/', authority + 2));
  } else if (href.starts_with("//")) {
    origin = href.substr(0, href.find('/', 2));
  }
  if (!origin.empty()) {
    const auto url = Url::parse(origin.starts_with("//") ? answered.scheme + ":" + std::string(origin) : origin, "");
    if (!url) return std::nullopt;
    href.remove_prefix(origin.size());
    return std::pair(url->origin(), std::string(href.empty() ? "/" : href));
  }
  if (href.starts_with('/')) return std::pair(answered.origin(), std::string(href));
  return std::pair(answered.origin(), answered.path.substr(0, answered.path.rfind('/') + 1) + std::string(href));
}

bool succeeded(const Xml &status) { return !status || contains(status.text(), " 2"); }

} // namespace

std::string canonicalPath(std::string_view encodedPath) {
  std::vector<std::string> segments;
  for (const std::string_view piece : split(encodedPath, '/')) {
    std::string segment = percent_decode(piece);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(percentEncode(segment));
    }
  }
  std::string path;
  for (const std::string &segment : segments) (path += '/') += segment;
  return path.empty() ? "/" : path;
}

std::string lastSegment(std::string_view path) { return percent_decode(path.substr(path.rfind('/') + 1)); }

std::string_view lastSegments(std::string_view path, size_t count) {
  size_t from = path.size();
  for (; count > 0 && from != 0 && from != path.npos; --count) from = path.rfind('/', from - 1);
  return count > 0 || from == path.npos ? path : path.substr(from);
}

bool liesDirectlyIn(std::string_view path, std::string_view folder) {
  if (folder == "/") folder = "";
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/' &&
         path.find('/', folder.size() + 1) == path.npos;
}

std::optional<DavResource> describedResource(const Xml &response, const Url &answered) {
  if (response.name() != "response" || !response["href"] || !succeeded(response["status"])) return std::nullopt;
  const std::string href(trimSpace(response["href"].text()));
  const auto referred = referredPath(href, answered);
  if (!referred) return DavResource{"", href};
  DavResource resource{referred->first, canonicalPath(referred->second)};
  response.each("propstat", [&](const Xml &group) {
    if (!succeeded(group["status"])) return true;
    const Xml properties = group["prop"];
    if (properties["resourcetype"]["collection"]) resource.dir = true;
    if (const auto size = parseSize(properties["getcontentlength"].text())) resource.size = size;
    return true;
  });
  return resource;
}

DavListing::DavListing(const Url &answered, const EntrySink &sink)
    : answeredOrigin_(answered.origin()), asked_(canonicalPath(answered.path)), sink_(sink) {}

bool DavListing::take(DavResource resource) {
  if (enough_) return false;
  if (!resource.origin.empty() && !self_ && resource.path == asked_) {
    if (!resource.dir) throw Error(ErrorKind::NotADirectory, "not a folder");
    self_ = std::move(resource);
    judgeHeld([&](const DavResource &held) {
      if (!enough_ && !offer(held, asked_)) leaveOut(held);
    });
  } else if (!offer(resource, asked_)) {
    if (!self_ && !resource.origin.empty())
      hold(resource);
    else
      leaveOut(resource);
  }
  return !enough_;
}

void DavListing::finish() {
  if (enough_) return;
  if (!self_ && handed_ == 0) self_ = folderByAnotherPath();
  judgeHeld([&](const DavResource &held) {
    if (!self_ || !offer(held, self_->path)) leaveOut(held);
  });
  if (handed_ == 0 && leftOut_ > 0)
    throw Error(ErrorKind::Unexpected, "none of the resources that the server names lies in the folder")
        .with("named", firstLeftOut_);
}

void DavListing::hold(const DavResource &resource) {
  const auto [at, added] = originIndex_.try_emplace(resource.origin, static_cast<uint32_t>(origins_.size()));
  if (added) origins_.push_back(resource.origin);
  heldPaths_ += resource.path;
  held_.push_back(
      {resource.size.value_or(UINT64_MAX), static_cast<uint32_t>(heldPaths_.size()), at->second, resource.dir});
}

DavResource DavListing::held(size_t index) const {
  const Held &packed = held_[index];
  const uint32_t from = index == 0 ? 0 : held_[index - 1].pathEnd;
  // No size that a listing reads reaches 2^63.
  return {origins_[packed.origin], heldPaths_.substr(from, packed.pathEnd - from), packed.dir != 0,
          packed.size == UINT64_MAX ? std::nullopt : std::optional(packed.size)};
}

void DavListing::judgeHeld(const std::function<void(const DavResource &)> &judge) {
  for (size_t index = 0; index < held_.size(); ++index) judge(held(index));
  std::deque<Held>().swap(held_);
  std::string().swap(heldPaths_);
  origins_.clear();
  originIndex_.clear();
}

bool DavListing::offer(const DavResource &resource, std::string_view folder) {
  const bool own = resource.origin == answeredOrigin_ || (self_ && resource.origin == self_->origin);
  if (enough_ || resource.origin.empty() || !own || !liesDirectlyIn(resource.path, folder)) return false;
  ++handed_;
  enough_ = !sink_({lastSegment(resource.path), {resource.dir, resource.dir ? std::nullopt : resource.size}});
  return true;
}

void DavListing::leaveOut(const DavResource &resource) {
  // The folder may be named more than once.
  if (self_ && resource.path == self_->path && !resource.origin.empty()) return;
  if (leftOut_++ == 0) firstLeftOut_ = resource.origin + resource.path;
}

std::optional<DavResource> DavListing::folderByAnotherPath() const {
  std::optional<DavResource> shortest;
  std::string longest;
  for (size_t index = 0; index < held_.size(); ++index) {
    DavResource resource = held(index);
    if (resource.path.size() > longest.size()) longest = resource.path;
    if (resource.dir && (!shortest || resource.path.size() < shortest->path.size())) shortest = std::move(resource);
  }
  if (!shortest) return std::nullopt;
  const bool isParent = shortest->path == "/" || longest.starts_with(shortest->path + "/");
  const bool isEmptyFolder = held_.size() == 1 && !shortest->path.starts_with(asked_ == "/" ? asked_ : asked_ + "/");
  return isParent || isEmptyFolder ? shortest : std::nullopt;
}

} // namespace Cloud
