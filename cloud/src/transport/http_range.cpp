/*
 * Reads a byte range as a stream, over as many range requests as it takes. Each pass through
 * `next()` hands on bytes of the current response or opens another one at the position reached,
 * until the end is met. Every new answer is checked against the position asked for before its body
 * is used, so a server that sends other bytes causes an error and not wrong data.
 */
#include "transport/http_range.h"

#include "util/text.h"

namespace Cloud {

namespace {

/// "bytes FIRST-LAST/TOTAL", where a part may be "*".
struct ContentRange {
  explicit ContentRange(const HttpResponse &response) {
    const std::string header = response.header("content-range");
    const auto [span, size] = cut(cut(header, ' ').second, '/');
    first = parseDecimal(cut(span, '-').first);
    last = parseDecimal(cut(span, '-').second);
    total = parseSize(size);
  }

  std::optional<uint64_t> first, last, total;
};

class RangeStream : public ByteStream {
public:
  RangeStream(ByteRange range, RangeFetcher fetch)
      : fetch_(std::move(fetch)), position_(range.offset), end_(range.offset + range.length) {}

  std::string_view next() override {
    while (position_ < end_) {
      // A server may send less than was asked. Once the promised part is used up, the remainder is
      // requested from where it stopped.
      if (position_ == promisedEnd_ || !response_) {
        open();
        continue;
      }
      std::string_view bytes = response_->next();
      // The body ended before the end that its header promised, which points to a broken
      // connection, so a retry may help.
      if (bytes.empty() && promisedEnd_) throw response_->error("the body is shorter than its range").temporarily();
      if (promisedEnd_) bytes = bytes.substr(0, *promisedEnd_ - position_);
      position_ += bytes.size();
      return bytes;
    }
    return {};
  }

private:
  void open() {
    // Lets go of the old response before the next request is made.
    response_.reset();
    try {
      response_ = fetch_("bytes=" + std::to_string(position_) + "-" + std::to_string(end_ - 1));
      if (!response_->ok()) throw response_->error();
    } catch (const Error &error) {
      // The range starts past the end of the file. That counts as the end of the stream, not as a
      // failure.
      if (error.kind != ErrorKind::RangeNotSatisfied) throw;
      end_ = position_;
      return;
    }
    checkAnswer();
  }

  void checkAnswer() {
    const ContentRange sent(*response_);
    // The file may be shorter than the range; the end then moves to the file's size.
    if (sent.total) end_ = std::min(end_, *sent.total);
    // Some servers answer a range that starts at the very end with an empty one.
    if (position_ >= end_) return;
    if (response_->status() == 200 && !sent.first) return acceptWholeFile();
    if (sent.first != position_ || !sent.last || *sent.last < position_)
      throw response_->error("the server sent another range than the one asked for");
    // If 0-99 was asked for and "bytes 0-49/200" came, this is 50, and the next request asks for
    // 50-99. An answer that runs on past the range is cut at the range's end.
    promisedEnd_ = std::min(*sent.last, end_ - 1) + 1;
  }

  void acceptWholeFile() {
    promisedEnd_.reset();
    if (position_ == 0) return;
    // The whole file serves only when reading starts at 0. From a later position, only an empty
    // file is accepted, as there is nothing to read in it; an unknown size counts as not empty.
    if (fileSizeOf(*response_) != 0u)
      throw Error(ErrorKind::Unsupported, "the server ignores ranges").with("endpoint", response_->url().origin());
    end_ = position_;
  }

  const RangeFetcher fetch_;
  uint64_t position_, end_;
  std::optional<HttpResponse> response_;
  /// Where the current response says that it ends; nothing when it is the whole file.
  std::optional<uint64_t> promisedEnd_;
};

} // namespace

std::unique_ptr<ByteStream> readHttpRange(ByteRange range, RangeFetcher fetch) {
  return std::make_unique<RangeStream>(range, std::move(fetch));
}

std::optional<uint64_t> fileSizeOf(const HttpResponse &response) {
  if (!response.header("content-range").empty()) return ContentRange(response).total;
  return parseSize(response.header("content-length"));
}

} // namespace Cloud
