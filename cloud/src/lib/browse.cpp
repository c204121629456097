#include "lib/browse.h"

#include "util/encoding.h"
#include "util/text.h"

#include <map>

namespace Cloud {

namespace {

constexpr size_t kMaxEntries = 1000;

std::string metadataMembers(const Metadata &metadata) {
  // A listing keeps its form where a size is unknown; a stat of such a file fails instead.
  return std::string("\"dir\":") + (metadata.dir ? "true" : "false") +
         ",\"size\":" + std::to_string(metadata.size.value_or(0));
}

} // namespace

std::string listingText(const Operator &storage, std::string_view path) {
  const std::string folder = normalize_path(path);
  // Entries with equal keys stay in the order in which they came.
  std::multimap<std::pair<bool, std::string>, Entry> sorted;
  storage.list(folder, [&](const Entry &entry) {
    sorted.emplace(std::pair(!entry.metadata.dir, unicodeLower(entry.name)), entry);
    return sorted.size() < kMaxEntries;
  });

  std::string text;
  for (const auto &[key, entry] : sorted) {
    text += text.empty() ? "" : ",";
    text += "{\"path\":" + jsonString(normalize_path(folder + "/" + entry.name)) +
            ",\"name\":" + jsonString(entry.name) + "," + metadataMembers(entry.metadata) + "}";
  }
  return "[" + text + "]";
}

std::string statText(const Operator &storage, std::string_view path) {
  path = trim(path, '/');
  return "{\"path\":" + jsonString(path) + "," + metadataMembers(storage.stat(path)) + "}";
}

} // namespace Cloud
