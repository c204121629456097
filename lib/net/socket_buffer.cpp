/*
 * Queues received bytes as a deque of strings, oldest first, so that a parser can take lines or
 * fixed counts off the front. `append` does the cutting; the readers walk across part borders
 * wherever a count demands it. An exact count is tested with `available` first, so a shortfall
 * leaves the buffer as it was. Since `get` hands out the front part to be emptied in place, empty
 * parts can stand at the front until `size` or `skip` drops them.
 */
#include "net/socket_buffer.h"

#include "base/log.h"
#include "base/resizeable_pointer.h"

#include <algorithm>

namespace Socket {
namespace {

struct Tier {
  size_t upTo;
  size_t pieceSize;
};
// The first tier that holds the total sets the piece size: 10 MiB exceeds 4 MiB but not 16 MiB, so
// parts are merged until they reach 8192 bytes.
constexpr Tier kCompactionTiers[] = {{4 << 20, 4096}, {16 << 20, 8192}, {32 << 20, 16384}, {256 << 20, 32768}};

void copyOldest(const std::deque<std::string> &parts, size_t count, auto &destination) {
  for (auto part = parts.begin(); count && part != parts.end(); ++part) {
    const size_t taken = std::min(count, part->size());
    destination.append(part->data(), taken);
    count -= taken;
  }
}

} // namespace

uint32_t Buffer::size() {
  while (!parts.empty() && parts.front().empty()) parts.pop_front();
  return parts.size();
}

// Stops at the part that reaches `max`, so a small question stays cheap on a large buffer.
size_t Buffer::countUpTo(size_t max) const {
  size_t total = 0;
  for (auto part = parts.begin(); total < max && part != parts.end(); ++part) total += part->size();
  return std::min(total, max);
}

uint32_t Buffer::bytes(uint32_t max) const { return countUpTo(max); }

bool Buffer::available(size_t count) const {
  const size_t least = std::max<size_t>(count, 1);
  return countUpTo(least) == least;
}

uint32_t Buffer::bytesToSplit() const {
  uint32_t total = 0;
  for (const std::string &part : parts) {
    total += part.size();
    if (!part.empty() && part.ends_with(splitter)) return total;
  }
  return 0;
}

void Buffer::append(std::string_view data) {
  for (std::string_view rest = data; !rest.empty(); rest.remove_prefix(parts.back().size())) {
    const std::string_view part = rest.substr(0, kPartSize);
    // With a line feed as splitter, "ab\ncd" gives the parts "ab\n" and "cd". The tail is a part
    // of its own, which the next call does not extend.
    const size_t split = splitter.empty() ? part.npos : part.find(splitter);
    parts.emplace_back(split == part.npos ? part : part.substr(0, split + splitter.size()));
  }
  if (parts.size() > kCrowded)
    VESK_LOG(Warn, "Warning: After %zu new bytes, buffer has %zu parts containing over %u bytes!", data.size(),
             parts.size(), bytes(9000));
}

void Buffer::prepend(std::string_view data) {
  size();
  parts.emplace_front(data);
}

void Buffer::skip(size_t count) {
  // With parts of 3 and 5 bytes, skipping 4 pops the first, leaves a count of 1 and cuts one byte
  // off the second. A count beyond the end empties the buffer.
  for (; !parts.empty() && parts.front().size() <= count; parts.pop_front()) count -= parts.front().size();
  if (!parts.empty()) parts.front().erase(0, count);
}

std::string Buffer::copy(size_t count) const {
  std::string result;
  if (!available(count)) return result;
  result.reserve(count);
  copyOldest(parts, count, result);
  return result;
}

size_t Buffer::copy(Util::ResizeablePointer &destination, size_t count) const {
  count = countUpTo(count);
  // A failed allocation returns 0, and `remove` then skips nothing, so the bytes stay in the
  // buffer.
  if (!count || !destination.allocate(destination.size() + count)) return 0;
  copyOldest(parts, count, destination);
  return count;
}

std::string Buffer::remove(size_t count) {
  std::string result = copy(count);
  skip(result.size());
  return result;
}

void Buffer::remove(Util::ResizeablePointer &destination, size_t count) {
  if (available(count)) skip(copy(destination, count));
}

std::string &Buffer::get() {
  if (size()) return parts.front();
  nothing.clear();
  return nothing;
}

bool Buffer::gatherLine() {
  while (size() > 1 && !parts.front().ends_with('\n')) {
    parts[1] = std::move(parts[0].append(parts[1]));
    parts.pop_front();
  }
  return get().ends_with('\n');
}

bool Buffer::compact() {
  const size_t before = size();
  const size_t total = countUpTo(SIZE_MAX);
  const auto *tier = std::ranges::find_if(kCompactionTiers, [&](const Tier &t) { return total <= t.upTo; });
  if (tier == std::end(kCompactionTiers)) {
    VESK_LOG(Fail, "Disconnecting socket with buffer containing more than 256MiB of data!");
    return false;
  }
  std::deque<std::string> merged;
  for (std::string &part : parts) {
    if (merged.empty() || merged.back().size() >= tier->pieceSize)
      merged.push_back(std::move(part));
    else
      merged.back() += part;
  }
  parts = std::move(merged);
  // When merging removed no part, the buffer is as crowded as before, and its owner would come
  // back here without ever reading on.
  if (parts.size() == before) {
    VESK_LOG(Fail, "Disconnecting socket due to socket buffer compacting failure");
    return false;
  }
  VESK_LOG(Warn, "Compacted a %zub socket buffer of %zu parts into %zu parts", total, before, parts.size());
  return true;
}

} // namespace Socket
