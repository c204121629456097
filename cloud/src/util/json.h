// A parsed JSON value, read-only and cheap to copy. What is missing, or of another type, reads as empty.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Cloud {

class Json {
public:
  /// Nothing unless the whole text is one value, nested at most 128 deep.
  static std::optional<Json> parse(std::string_view text);

  /// Whether the value is there and is not null.
  explicit operator bool() const;
  Json operator[](std::string_view key) const;
  std::vector<Json> items() const;
  std::vector<std::pair<std::string, Json>> members() const;

  /// A string as it is, any other value but null in compact JSON form.
  std::string text() const;
  /// A whole number, also one written as a string.
  std::optional<uint64_t> number() const;
  bool isTrue() const { return text() == "true"; }
  bool isArray() const;

private:
  Json part(const nlohmann::json &value) const;

  std::shared_ptr<const nlohmann::json> value_;
};

} // namespace Cloud
