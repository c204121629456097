#include "core/operator.h"

#include "util/runtime.h"
#include "util/text.h"

#include <algorithm>

namespace Cloud {

namespace {

std::string resolve(std::string base, std::string_view path) {
  for (const std::string_view segment : split(path, '/')) {
    if (segment == ".." || segment.find('\0') != segment.npos)
      throw Error(ErrorKind::PermissionDenied, "a path may hold neither a \"..\" segment nor NUL");
    if (segment != ".") (base += base.empty() ? "" : "/") += segment;
  }
  return base;
}

/// Runs `action` with a stop that also comes once the `call` limit has passed, which it then gives as the reason.
void withinCallLimit(const Stop &stop, const std::function<void(const Stop &)> &action) {
  const Duration limit = timeouts().call;
  std::stop_source late;
  const std::stop_callback forward(stop, [&late] { late.request_stop(); });
  Runtime::Timer timer;
  timer.start(limit, [late]() mutable { late.request_stop(); });
  try {
    action(late.get_token());
  } catch (const Error &) {
    if (!late.stop_requested() || stop.stop_requested()) throw;
    throw Error(ErrorKind::Unexpected, "the call took longer than " + spoken(limit)).temporarily();
  }
}

/// A name that a caller can ask for again; a NUL cannot pass the C interface.
bool isPlainName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && !contains(name, "/") && name.find('\0') == std::string::npos;
}

} // namespace

std::string normalize_path(std::string_view path) {
  std::string normal;
  for (const std::string_view piece : split(path, '/')) (normal += '/') += piece;
  return normal.empty() ? "/" : normal;
}

Operator::Operator(std::string name, const Scheme &scheme, const Options &options) : name_(std::move(name)) {
  const Settings settings(scheme.settings, options);
  if (!scheme.appliesRoot) root_ = normalize_path(settings.text("root")).substr(1);
  try {
    service_ = scheme.make(settings);
  } catch (Error &error) {
    if (scheme.labelsErrors) label(error, "build");
    throw;
  }
  secrets_ = settings.secrets();
}

void Operator::list(std::string_view folder, const EntrySink &sink, const Stop &stop) const {
  const EntrySink checked = [&](Entry entry) {
    entry.name = repairUtf8(trimEnd(entry.name, '/'));
    return !isPlainName(entry.name) || sink(std::move(entry));
  };
  perform("list", folder, [&](const std::string &resolved) {
    withinCallLimit(stop, [&](const Stop &limited) { service_->list(resolved, checked, limited); });
  });
}

Metadata Operator::stat(std::string_view path, const Stop &stop) const {
  Metadata metadata{.dir = true};
  perform("stat", path, [&](const std::string &resolved) {
    withinCallLimit(stop, [&](const Stop &limited) {
      if (resolved != root_) {
        metadata = service_->stat(resolved, limited);
        if (!metadata.dir && !metadata.size)
          throw Error(ErrorKind::Unexpected, "the service does not tell the file's size");
        return;
      }
      // The root is a folder, but whoever asks wants to know that it can be reached.
      try {
        service_->list(
            root_, [](const Entry &) { return false; }, limited);
      } catch (const Error &error) {
        if (error.kind != ErrorKind::Unsupported) throw;
      }
    });
  });
  return metadata;
}

void Operator::read(std::string_view path, ByteRange range, const std::function<bool(std::string_view)> &sink,
                    const Stop &stop) const {
  range.length = std::min(range.length, kMaxFileSize - std::min(range.offset, kMaxFileSize));
  perform("read", path, [&](const std::string &resolved) {
    requireFile(resolved);
    const auto stream = range.length > 0 ? service_->read(resolved, range, stop) : nullptr;
    std::string_view bytes;
    for (uint64_t left = range.length; stream && left > 0;) {
      if (bytes.empty()) bytes = stream->next();
      const std::string_view piece = bytes.substr(0, std::min<uint64_t>(left, kChunkSize));
      if (piece.empty() || !sink(piece)) return;
      bytes.remove_prefix(piece.size());
      left -= piece.size();
    }
  });
}

std::string Operator::presign(std::string_view path, uint64_t seconds, const Stop &stop) const {
  std::string url;
  perform("presign", path, [&](const std::string &resolved) {
    requireFile(resolved);
    withinCallLimit(stop, [&](const Stop &limited) { url = service_->presign(resolved, seconds, limited); });
  });
  return url;
}

void Operator::perform(const char *operation, std::string_view path,
                       const std::function<void(const std::string &)> &action) const {
  const auto labelled = [&](Error error) {
    label(error, operation);
    return std::move(error).with("path", std::string(path));
  };
  try {
    action(resolve(root_, path));
  } catch (const Error &error) {
    throw labelled(error);
  } catch (const std::exception &fault) {
    throw labelled(Error(ErrorKind::Unexpected, "blocking task failed").causedBy(fault.what()));
  }
}

void Operator::requireFile(const std::string &resolved) const {
  if (resolved == root_) throw Error(ErrorKind::IsADirectory, "the root is a folder");
}

void Operator::label(Error &error, const char *operation) const {
  error.operation = operation;
  error.context.emplace(error.context.begin(), "service", name_);
  for (const std::string &secret : secrets_) {
    conceal(error.message, secret);
    conceal(error.source, secret);
  }
}

} // namespace Cloud
