// Temporary folders, whole files and literal bytes. Like all test support, these throw when they fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Testing {

/// A fresh folder, removed with all it holds.
class TempDir {
public:
  TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir();

  const std::string &path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
  std::string path_;
};

std::string readFile(const std::string &path);
/// Makes the folders on the way too.
void writeFile(const std::string &path, std::string_view contents);
bool fileExists(const std::string &path);

/// Bytes from hexadecimal digits; blanks are ignored.
std::string fromHex(std::string_view digits);
std::string toHex(std::string_view bytes);
/// The same bytes for the same seed.
std::string randomBytes(size_t count, unsigned seed = 1);
/// The non-empty pieces between separators.
std::vector<std::string> split(std::string_view text, char separator = '\n');

} // namespace Testing
