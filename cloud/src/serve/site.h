// What the connections of one range server share. It lasts as long as any of them.
#pragma once

#include "core/operator.h"
#include "serve/slots.h"
#include "util/timeouts.h"

namespace Cloud {

/// Recent file sizes, which spare a seeking player the stat. Only for the runtime's thread.
class StatCache {
public:
  explicit StatCache(Duration lifetime) : lifetime_(lifetime) {}

  std::optional<uint64_t> find(const std::string &path) const {
    const auto found = sizes_.find(path);
    return found != sizes_.end() && fresh(found->second) ? std::optional(found->second.size) : std::nullopt;
  }

  void store(const std::string &path, uint64_t size) {
    std::erase_if(sizes_, [this](const auto &entry) { return !fresh(entry.second); });
    sizes_[path] = {size, Clock::now()};
  }

private:
  struct Record {
    uint64_t size;
    Clock::time_point stored;
  };

  bool fresh(const Record &record) const { return Clock::now() - record.stored < lifetime_; }

  const Duration lifetime_;
  std::map<std::string, Record> sizes_;
};

struct Site {
  Site(std::weak_ptr<const Operator> storage, std::string token)
      : storage(std::move(storage)), token(std::move(token)) {}

  /// Held only by threads that are using it, so that a lingering connection does not keep a freed handle logged in.
  const std::weak_ptr<const Operator> storage;
  const std::string token;
  const Timeouts limits = timeouts();
  std::stop_source stop;
  StatCache sizes{limits.sizeCache};
  const std::shared_ptr<Slots> readers = std::make_shared<Slots>(8), stats = std::make_shared<Slots>(32);
};

} // namespace Cloud
