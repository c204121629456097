#include "util/json.h"

#include "util/text.h"

#include <nlohmann/json.hpp>

namespace Cloud {

namespace {

/// Writing a value recurses, so its depth must not be the sender's choice.
bool nestsTooDeep(std::string_view text) {
  constexpr int kMaxDepth = 128;
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size() && depth <= kMaxDepth; ++i) {
    const char c = text[i];
    if (c == '\\') ++i;
    if (c == '"') inString = !inString;
    if (!inString) depth += (c == '[' || c == '{') - (c == ']' || c == '}');
  }
  return depth > kMaxDepth;
}

} // namespace

std::optional<Json> Json::parse(std::string_view text) {
  if (nestsTooDeep(text)) return std::nullopt;
  Json json;
  json.value_ = std::make_shared<nlohmann::json>(nlohmann::json::parse(text, nullptr, false));
  return json.value_->is_discarded() ? std::nullopt : std::optional(json);
}

Json Json::part(const nlohmann::json &value) const {
  Json json;
  json.value_ = {value_, &value};
  return json;
}

Json::operator bool() const { return value_ && !value_->is_null(); }

Json Json::operator[](std::string_view key) const {
  if (!value_) return {};
  const auto found = value_->find(key);
  return found == value_->end() ? Json() : part(*found);
}

std::vector<Json> Json::items() const {
  std::vector<Json> items;
  if (isArray())
    for (const auto &item : *value_) items.push_back(part(item));
  return items;
}

std::vector<std::pair<std::string, Json>> Json::members() const {
  std::vector<std::pair<std::string, Json>> members;
  if (value_ && value_->is_object())
    for (auto member = value_->begin(); member != value_->end(); ++member)
      members.emplace_back(member.key(), part(*member));
  return members;
}

std::string Json::text() const {
  if (!*this) return "";
  return value_->is_string() ? value_->get<std::string>() : value_->dump();
}

std::optional<uint64_t> Json::number() const { return parseDecimal(text()); }

bool Json::isArray() const { return value_ && value_->is_array(); }

} // namespace Cloud
