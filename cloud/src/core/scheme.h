// A kind of storage service: its option keys, and how it is made from them.
#pragma once

#include "core/service.h"
#include "core/settings.h"

namespace Cloud {

struct Scheme {
  std::span<const Setting> settings;
  /// Makes no request; a failed check throws `configError`.
  std::unique_ptr<Service> (*make)(const Settings &);
  /// The service puts `root` in front of paths itself, because it tells absolute roots from relative ones.
  bool appliesRoot = false;
  /// Whether errors of `make` are given the build step and the scheme's name.
  bool labelsErrors = true;
};

template <class ServiceType>
std::unique_ptr<Service> makeService(const Settings &settings) {
  return std::make_unique<ServiceType>(settings);
}

} // namespace Cloud
