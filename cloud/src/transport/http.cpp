/*
 * Sends HTTP requests through libcurl and hands back each answer as soon as its head is there,
 * with the body still to be read. `send` makes one response per hop and lets `redirect` rewrite
 * the request until there is nothing more to follow. The constructor sets up a transfer on a
 * pooled session and waits for the head. All ways of reading the body draw on that one transfer,
 * so bytes taken by one are gone for the others, unless `text()` has kept the whole. Bodies kept
 * whole share one budget across the process.
 */
#include "transport/http.h"

#include "base/immortal.h"
#include "core/version.h"
#include "transport/transfer.h"
#include "util/encoding.h"
#include "util/text.h"

#include <atomic>

namespace Cloud {

namespace {

struct Diversions {
  std::mutex mutex;
  std::map<std::string, Url> standIns;
};

Url destinationOf(const Url &url) {
  auto &diversions = Util::immortal<Diversions>();
  const std::lock_guard lock(diversions.mutex);
  const auto found = diversions.standIns.find(url.origin());
  if (found == diversions.standIns.end()) return url;
  Url standIn = found->second;
  standIn.path = url.path;
  standIn.query = url.query;
  return standIn;
}

void describe(Transfer &transfer, const HttpRequest &request) {
  transfer.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  transfer.set(CURLOPT_USERAGENT, kUserAgent);
  // Without this, the headers of a proxy's answer to CONNECT would reach the header callback and
  // mix with those of the server.
  transfer.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  transfer.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // The custom method changes only the word that is sent. Without this option libcurl would wait
  // for a body that a HEAD answer never has.
  if (request.method == "HEAD") transfer.set(CURLOPT_NOBODY, 1L);
  if (request.method == "POST" || !request.body.empty()) {
    // The size must be set before the body: libcurl then copies exactly that many bytes, where it
    // would otherwise stop at the first zero byte. A POST without a body comes here too, so that
    // it declares a length of 0.
    transfer.set(CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    transfer.set(CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  }
  if (request.linkLocal) {
    transfer.set(CURLOPT_PROXY, "");
    transfer.set(CURLOPT_TIMEOUT_MS, 2000L);
  }

  // An empty value keeps libcurl from adding its own.
  Headers headers = request.headers;
  // `insert` leaves names that are already there alone, so the caller's own values win over these.
  headers.insert({{"host", request.url.authority()}, {"content-type", ""}, {"expect", ""}});
  for (const auto &[name, value] : headers) {
    // A line break would let the value start a header of its own. The error names the header but
    // does not repeat the value, which may be a secret.
    if (breaksLine(value))
      throw Error(ErrorKind::ConfigInvalid, "a header value holds a line break").with("header", name);
    transfer.addHeader(name + (value.empty() ? ":" : ": ") + value);
  }
}

// Of "Bearer abc" the part after the last space, "abc", is kept. Without a space, `rfind` gives
// npos, and adding 1 wraps to 0, which takes the whole value.
std::vector<std::string> credentialsIn(const Headers &headers) {
  std::vector<std::string> credentials;
  for (const auto &[name, value] : headers)
    if (name == "authorization" || name.ends_with("-token")) credentials.push_back(value.substr(value.rfind(' ') + 1));
  return credentials;
}

// Server errors fall under Unexpected here; whether a retry may help is decided apart from the
// kind, in `HttpResponse::error`.
ErrorKind kindOfStatus(int status) {
  switch (status) {
  case 401:
  case 403: return ErrorKind::PermissionDenied;
  case 404:
  case 410: return ErrorKind::NotFound;
  case 405:
  case 501: return ErrorKind::Unsupported;
  case 409: return ErrorKind::Conflict;
  case 304:
  case 412: return ErrorKind::ConditionNotMatch;
  case 416: return ErrorKind::RangeNotSatisfied;
  case 429: return ErrorKind::RateLimited;
  default: return ErrorKind::Unexpected;
  }
}

/// What the answers that are read whole may hold together, over all calls of the process, so that many large answers
/// at once, or a player asking the range server for many paths, cannot take more.
constexpr size_t kAnswersBudget = 256 << 20;
std::atomic<size_t> answersHeld = 0;

bool takeFromAnswersBudget(size_t bytes) {
  // `held` never exceeds the budget, so the subtraction cannot wrap, while adding `bytes` first
  // could. When another thread changes the counter in between, the exchange fails and reloads
  // `held`, and the limit is checked again.
  for (size_t held = answersHeld; bytes <= kAnswersBudget - held;)
    if (answersHeld.compare_exchange_weak(held, held + bytes)) return true;
  return false;
}

/// The whole body, which holds its share of the budget for as long as anything reads it.
std::shared_ptr<const std::string> readWhole(Transfer &transfer) {
  struct Held {
    // Runs when the last owner of the text lets go, or when reading fails midway, so that the
    // share goes back in both cases.
    ~Held() { answersHeld -= share; }
    std::string text;
    size_t share = 0;
  };
  const auto held = std::make_shared<Held>();
  transfer.mustEndWithinCall();
  for (std::string_view bytes; !(bytes = transfer.next()).empty(); held->text += bytes) {
    const size_t needed = held->text.size() + bytes.size();
    if (needed > kMaxAnswerSize) throw Error(ErrorKind::Unexpected, "the answer is too large");
    if (needed <= held->share) continue;
    // While the text moves, the old and the new block are both there.
    const size_t share = std::min(std::max(needed, 2 * held->share), kMaxAnswerSize);
    // With a share of 16 KB and 17 KB needed, 32 KB more are taken, so the budget counts 48 KB
    // while the text moves; afterwards the old 16 KB are given back. Doubling keeps the number of
    // moves small. Too little budget is a temporary error, because other answers will free theirs.
    if (!takeFromAnswersBudget(share))
      throw Error(ErrorKind::Unexpected, "the answers being read at once are too large").temporarily();
    held->text.reserve(share);
    answersHeld -= std::exchange(held->share, share);
  }
  // This pointer shows the text but owns the whole `Held`, so the share stays taken as long as
  // anyone holds the text.
  return {held, &held->text};
}

bool deservesCredentials(const Url &from, const Url &to) {
  const bool upgrade = to.scheme == "https" && from.authority() == from.host && to.authority() == from.host;
  return upgrade || from.origin() == to.origin();
}

/// Turns `request` into the one that the response asks for; false when it asks for none that may be made.
bool redirect(HttpRequest &request, const HttpResponse &response) {
  const int status = response.status();
  const std::string location = response.header("location");
  // The caller then gets this response as it is. A 304 lies within the range but answers a
  // condition and leads nowhere.
  if (status < 301 || status > 308 || status == 304 || location.empty()) return false;
  const auto target = request.url.follow(location);
  if (!target) return false;

  // After 301, 302 or 303 a POST goes on as a GET without its body; 307 and 308 repeat it
  // unchanged. Other methods keep both method and body.
  if (request.method == "POST" && status <= 303) {
    request.method = "GET";
    request.body.clear();
  }
  // A POST that must be repeated with its body is not followed to another origin. Otherwise only
  // the listed headers go along, so that a service's own token header is dropped without being
  // known here.
  if (!deservesCredentials(request.url, *target)) {
    if (request.method == "POST") return false;
    std::erase_if(request.headers, [](const auto &header) {
      return header.first != "range" && header.first != "accept" && header.first != "depth" &&
             header.first != "content-type";
    });
  }
  request.url = *target;
  return true;
}

} // namespace

HttpResponse::HttpResponse(const HttpRequest &request, const Stop &stop)
    : url_(request.url), credentials_(credentialsIn(request.headers)) {
  if (url_.scheme != "http" && url_.scheme != "https")
    throw Error(ErrorKind::ConfigInvalid, "not an HTTP address").with("endpoint", url_.origin());
  transfer_ = std::make_unique<Transfer>(Util::immortal<IdlePool<CurlSession>>(), destinationOf(url_), stop);
  describe(*transfer_, request);
  // Each status line starts a new head, so the headers of an interim answer such as 100 do not
  // stay. A repeated name keeps its last value, and after 1000 names further lines are ignored,
  // which bounds the memory that a server can fill.
  transfer_->awaitHead([this](std::string_view line) {
    constexpr size_t kMaxHeaders = 1000;
    if (line.starts_with("HTTP/")) headers_.clear();
    const auto [name, value] = cut(line, ':');
    if (headers_.size() < kMaxHeaders) headers_[lowerCased(name)] = trimSpace(value);
  });
  status_ = static_cast<int>(transfer_->status());
}

// These are defaulted here because the header only declares `Transfer`, and destroying the pointer
// to it needs the complete type.
HttpResponse::HttpResponse(HttpResponse &&) noexcept = default;
HttpResponse &HttpResponse::operator=(HttpResponse &&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::string HttpResponse::header(const std::string &name) const {
  const auto found = headers_.find(name);
  return found == headers_.end() ? "" : found->second;
}

std::string_view HttpResponse::next() { return transfer_->next(); }

const std::string &HttpResponse::text() {
  // Holds only what the transfer has not yet given out, so call this before `next()` or not at all
  // with it.
  if (!text_) text_ = readWhole(*transfer_);
  return *text_;
}

std::string HttpResponse::textStart(size_t limit) {
  if (text_) return text_->substr(0, limit);
  transfer_->mustEndWithinCall();
  std::string start;
  // With a limit of 10 and pieces of 6 and 7 bytes, it takes 6 and then 4. The rest of the second
  // piece is lost to later reads.
  for (std::string_view bytes; start.size() < limit && !(bytes = transfer_->next()).empty();)
    start += bytes.substr(0, limit - start.size());
  return start;
}

Json HttpResponse::json() {
  if (!ok()) throw error();
  text();
  // The parser gets the shared pointer, not a copy, so the values can keep the text alive after
  // this response is gone.
  if (const auto value = Json::parse(text_)) return *value;
  throw error("the answer is not JSON");
}

Xml HttpResponse::xml(std::string_view topElement) {
  if (!ok()) throw error();
  text();
  if (const Xml top = Xml::parse(*text_)[topElement]) return top;
  throw error("the answer is not an XML " + std::string(topElement));
}

void HttpResponse::eachXml(std::string topElement, std::vector<std::string> containers,
                           const std::function<bool(const Xml &)> &visit) {
  if (!ok()) throw error();
  // Made before `topElement` is moved into the reader, since the name is needed for the message.
  const std::string form = "the answer is not an XML " + topElement;
  XmlReader reader(std::move(topElement), std::move(containers), visit);
  transfer_->mustEndWithinCall();
  size_t received = 0;
  for (std::string_view bytes; !(bytes = next()).empty();) {
    if ((received += bytes.size()) > kMaxAnswerSize) throw Error(ErrorKind::Unexpected, "the answer is too large");
    // False means that no more input is wanted. `finish()` is still asked, as it tells whether
    // what was read had the right form.
    if (!reader.feed(bytes)) break;
  }
  if (const std::string fault = reader.finish(); !fault.empty()) throw error(form + ": " + fault);
}

Error HttpResponse::error(std::string detail) const {
  // Services may repeat a token in their complaint, so it is blanked before the text becomes part
  // of an error.
  for (const std::string &credential : credentials_) conceal(detail, credential);
  Error error = Error(kindOfStatus(status_), "HTTP status " + std::to_string(status_))
                    .with("endpoint", url_.origin())
                    .causedBy(repairUtf8(detail));
  // Timeouts, rate limits and server errors may pass on a retry. A 501 will not, as the server
  // lacks the method.
  error.temporary = status_ == 408 || status_ == 429 || (status_ >= 500 && status_ != 501);
  return error;
}

HttpResponse send(HttpRequest request, const Stop &stop) {
  constexpr int kMaxRedirects = 10;
  for (int redirects = 0;; ++redirects) {
    HttpResponse response(request, stop);
    // `request` now describes the next hop. Ten redirects are followed, which makes at most 11
    // requests; if the last answer redirects as well, the call throws.
    if (!redirect(request, response)) return response;
    if (redirects == kMaxRedirects) throw response.error("too many redirects");
  }
}

HttpRequest formRequest(Url url, const Pairs &fields) {
  return {"POST", std::move(url), {{"content-type", "application/x-www-form-urlencoded"}}, encodePairs(fields)};
}

std::string headerLines(const Headers &headers, std::string_view prefix) {
  std::string lines;
  for (const auto &[name, value] : headers)
    if (name.starts_with(prefix)) lines += name + ":" + std::string(trim(value, ' ')) + "\n";
  return lines;
}

std::string basicAuthorization(const std::string &user, const std::string &password) {
  return "Basic " + Base64::encode(user + ":" + password);
}

void divertOrigin(const std::string &origin, const std::string &standIn) {
  auto &diversions = Util::immortal<Diversions>();
  const std::lock_guard lock(diversions.mutex);
  diversions.standIns[origin] = Url::parse(standIn).value();
}

} // namespace Cloud
