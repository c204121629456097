// The tree of a published page, kept while the page stays as it is.
#pragma once

#include "base/json.h"

#include <memory>
#include <mutex>
#include <string>

namespace Util {

/// A connector that reads the same page for every request keeps one of these: the page is unpacked again only when its
/// bytes have changed since the last look. Safe to share between threads.
class UnpackedPage {
public:
  explicit UnpackedPage(std::string pageName) : name(std::move(pageName)) {}

  /// The page as it is now, a null value when it is missing. The tree stays valid and unchanged while it is held.
  std::shared_ptr<const JSON::Value> get();

private:
  const std::string name;
  std::mutex lock;
  std::string packed;
  std::shared_ptr<const JSON::Value> tree;
};

/// The server's capabilities and the connectors it runs, for every connector of this process to share. Never destroyed,
/// because connection threads may outlive `main`.
UnpackedPage &publishedCapabilities();
UnpackedPage &publishedProtocols();

} // namespace Util
