// What stands behind the host's opaque handle.
#pragma once

#include "core/operator.h"
#include "lib/error_slot.h"
#include "serve/server.h"

struct lmrc_handle {
  lmrc_handle(std::shared_ptr<const Cloud::Operator> storage, std::string scheme)
      : storage(std::move(storage)), scheme(std::move(scheme)) {}
  /// Gives the server's threads a moment to leave the storage: a host that exits next takes the TLS library down.
  ~lmrc_handle();

  /// Shared with the server's threads, which may outlive the handle.
  const std::shared_ptr<const Cloud::Operator> storage;
  const std::string scheme;
  Cloud::ErrorSlot lastError;

  std::mutex serverMutex;
  std::optional<Cloud::RangeServer> server;
};
