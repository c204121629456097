#include "serve/request.h"

#include "util/encoding.h"
#include "util/text.h"

namespace Cloud {

namespace {

std::optional<RangeHeader> parseFirstRange(std::string_view ranges) {
  const std::string_view range = cut(ranges, ',').first;
  const std::string_view first = trimSpace(cut(range, '-').first), second = trimSpace(cut(range, '-').second);
  const RangeHeader header{parseDecimal(first), parseDecimal(second)};
  const bool wellFormed = contains(range, "-") && (header.first || first.empty()) && (header.second || second.empty());
  return wellFormed && (header.first || header.second) ? std::optional(header) : std::nullopt;
}

} // namespace

std::optional<ByteRange> RangeHeader::within(uint64_t size) const {
  const uint64_t start = first ? *first : size - std::min(*second, size);
  const uint64_t last = first && second ? std::min(*second, size - 1) : size - 1;
  if (start >= size || last < start) return std::nullopt;
  return ByteRange{start, last - start + 1};
}

RequestParser::State RequestParser::feed(std::string_view bytes) {
  if (bytes.empty() && state_ == State::Incomplete)
    state_ = endLine() == State::Malformed ? State::Malformed : State::Complete;

  while (!bytes.empty() && state_ == State::Incomplete) {
    const size_t size = std::min(bytes.find('\n'), bytes.size() - 1) + 1;
    if (size > budget_) return state_ = inHeaders_ ? State::Complete : State::Malformed;
    budget_ -= size;
    line_ += bytes.substr(0, size);
    bytes.remove_prefix(size);
    if (line_.back() == '\n') state_ = endLine();
  }
  return state_;
}

RequestParser::State RequestParser::endLine() {
  const std::string line = std::exchange(line_, "");
  if (!isUtf8(line)) return State::Malformed;
  return inHeaders_ ? readHeader(line) : readRequestLine(line);
}

RequestParser::State RequestParser::readRequestLine(std::string_view line) {
  request_.method = takeWord(line);
  const std::string_view target = takeWord(line);
  const auto [token, rest] = cut(trimStart(cut(target, '?').first, '/'), '/');
  request_.token = token;
  request_.path = "/" + percent_decode(rest);
  inHeaders_ = true;
  budget_ = kBudget;
  return target.empty() ? State::Malformed : State::Incomplete;
}

RequestParser::State RequestParser::readHeader(std::string_view line) {
  if (trimSpace(line).empty()) return State::Complete;
  const std::string lower = lowerCased(line);
  const auto [name, value] = cut(lower, ':');
  if (name == "range" && trimSpace(value).starts_with("bytes="))
    request_.range = parseFirstRange(cut(value, '=').second);
  return State::Incomplete;
}

} // namespace Cloud
