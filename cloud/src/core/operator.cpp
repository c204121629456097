/*
 * Carries out calls on one storage service, with the caller's paths placed under a root. Each call
 * goes through perform, which resolves the path and labels whatever fails with the operation,
 * service and path. Inside it, a CallLimit hands the service a stop token that fires on the
 * caller's stop or when time runs out. Reading differs in that only its opening is limited.
 */
#include "core/operator.h"

#include "util/runtime.h"
#include "util/text.h"

#include <algorithm>

namespace Cloud {

namespace {

// Appends the path to the base segment by segment: "films/./a" under "data" gives "data/films/a".
// A ".." is refused, not followed, so no path climbs above the base.
std::string resolve(std::string base, std::string_view path) {
  for (const std::string_view segment : split(path, '/')) {
    if (segment == ".." || segment.find('\0') != segment.npos)
      throw Error(ErrorKind::PermissionDenied, "a path may hold neither a \"..\" segment nor NUL");
    if (segment != ".") (base += base.empty() ? "" : "/") += segment;
  }
  return base;
}

/// A stop that also comes once the `call` limit has passed, unless the limit is lifted first.
class CallLimit {
public:
  // The stop callback runs at once, within this constructor, if the caller has already stopped.
  // late_ must therefore be declared before forward_.
  explicit CallLimit(const Stop &stop) : stop_(stop), forward_(stop, Forward{late_}) {
    // The timer holds its own copy of the source, which shares the stop state with late_.
    timer_.start(limit_, [late = late_]() mutable { late.request_stop(); });
  }

  Stop token() const { return late_.get_token(); }
  // Cancels the timer alone; a stop by the caller still reaches the token.
  void lift() { timer_.cancel(); }

  /// Runs `action`, whose failure once the limit has passed is the limit's.
  void guard(const std::function<void()> &action) const {
    try {
      action();
    } catch (const Error &) {
      // The error stands if nothing has stopped the call, or if the caller has. What remains is a
      // stop by the timer, whose error replaces the one that the interrupted action threw.
      if (!late_.stop_requested() || stop_.stop_requested()) throw;
      throw Error(ErrorKind::Unexpected, "the call took longer than " + spoken(limit_)).temporarily();
    }
  }

private:
  struct Forward {
    std::stop_source late;
    void operator()() { late.request_stop(); }
  };

  const Duration limit_ = timeouts().call;
  const Stop stop_;
  std::stop_source late_;
  const std::stop_callback<Forward> forward_;
  Runtime::Timer timer_;
};

void withinCallLimit(const Stop &stop, const std::function<void(const Stop &)> &action) {
  const CallLimit limit(stop);
  limit.guard([&] { action(limit.token()); });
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
  // resolve joins with "/" itself, so the root is kept without its leading one, and "/" becomes
  // the empty text. A scheme that applies the root itself gets it through its settings.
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
    // Trimming comes before the check, since a folder reported as "films/" would otherwise be
    // dropped for its slash. A dropped entry answers true, so the listing goes on.
    entry.name = repairUtf8(trimEnd(entry.name, '/'));
    return !isPlainName(entry.name) || sink(std::move(entry));
  };
  perform("list", folder, [&](const std::string &resolved) {
    withinCallLimit(stop, [&](const Stop &limited) { service_->list(resolved, checked, limited); });
  });
}

Metadata Operator::stat(std::string_view path, const Stop &stop) const {
  // This initial value is the answer for the root, which the service is not asked to describe.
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
        // The sink refuses the first entry, as one answer is enough. A service that cannot list at
        // all counts as reachable.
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
  // The inner min keeps the subtraction from wrapping: an offset past kMaxFileSize leaves a length
  // of 0.
  range.length = std::min(range.length, kMaxFileSize - std::min(range.offset, kMaxFileSize));
  perform("read", path, [&](const std::string &resolved) {
    // Comes before the check for an empty range, so that reading the root fails even for no bytes.
    requireFile(resolved);
    if (range.length == 0) return;
    // Finding the file, with every answer that takes, ends as any call does; its bytes may then take their time.
    CallLimit opening(stop);
    std::unique_ptr<ByteStream> stream;
    std::string_view bytes;
    opening.guard([&] {
      stream = service_->read(resolved, range, opening.token());
      // The first bytes are fetched under the limit too, since a service may find out only then
      // that the file is missing. A null stream leaves them empty, and the loop below never
      // touches it.
      if (stream) bytes = stream->next();
    });
    opening.lift();
    // Cuts what the service sends beyond the range: with 10 bytes wanted and blocks of 6, the sink
    // gets 6 and then 4. An empty block ends the read without an error.
    for (uint64_t left = range.length; !bytes.empty() && left > 0;) {
      const std::string_view piece = bytes.substr(0, std::min<uint64_t>(left, kChunkSize));
      if (!sink(piece)) return;
      bytes.remove_prefix(piece.size());
      left -= piece.size();
      if (bytes.empty() && left > 0) bytes = stream->next();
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
    // Resolving inside the try gives a refused path the same labels as a failure of the service.
    action(resolve(root_, path));
  } catch (const Error &error) {
    throw labelled(error);
  } catch (const std::exception &fault) {
    // Foreign exceptions become an Error as well, with their text as the source, where label can
    // conceal secrets.
    throw labelled(Error(ErrorKind::Unexpected, "blocking task failed").causedBy(fault.what()));
  }
}

void Operator::requireFile(const std::string &resolved) const {
  // Compares resolved paths, so "." is recognised as the root too.
  if (resolved == root_) throw Error(ErrorKind::IsADirectory, "the root is a folder");
}

void Operator::label(Error &error, const char *operation) const {
  error.operation = operation;
  // The service goes in front of the context gathered so far; perform adds the path behind it.
  error.context.emplace(error.context.begin(), "service", name_);
  for (const std::string &secret : secrets_) {
    conceal(error.message, secret);
    conceal(error.source, secret);
  }
}

} // namespace Cloud
