/*
 * Gives tests temporary folders, whole-file reads and writes, and conversions between bytes and
 * text. Failures to create, read or write throw, whereas cleaning up a folder ignores errors.
 */
#include "support/files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace Testing {

namespace fs = std::filesystem;

TempDir::TempDir() : path_(fs::temp_directory_path() / "lumora-test-XXXXXX") {
  // mkdtemp replaces the X's within path_ itself, so the member holds the real name afterwards.
  if (!::mkdtemp(path_.data())) throw std::runtime_error("cannot create " + path_);
  // Some peers read their files as another user.
  fs::permissions(path_, fs::perms(0755));
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code does not throw for a failed removal, which in a destructor
  // would end the program.
  fs::remove_all(path_, ignored);
}

std::string readFile(const std::string &path) {
  const std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream contents;
  contents << file.rdbuf();
  return std::move(contents).str();
}

void writeFile(const std::string &path, std::string_view contents) {
  // A bare file name has no parent path until it is made absolute.
  fs::create_directories(fs::absolute(path).parent_path());
  // The flush brings write errors out before the stream is tested; otherwise they would surface
  // only as it closes, unseen.
  if (!(std::ofstream(path, std::ios::binary) << contents << std::flush))
    throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string &path) { return fs::exists(path); }

std::string fromHex(std::string_view digits) {
  std::string packed(digits), bytes;
  // Blanks go before the digits are paired, so "0001 61" gives the three bytes 00, 01 and 61.
  std::erase(packed, ' ');
  if (packed.size() % 2) throw std::runtime_error("odd number of digits in " + packed);
  for (size_t i = 0; i < packed.size(); i += 2) bytes += static_cast<char>(std::stoi(packed.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string toHex(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string digits;
  // Through a signed char, bytes from 0x80 on would give a negative index.
  for (const unsigned char byte : bytes) digits += {kDigits[byte >> 4], kDigits[byte & 15]};
  return digits;
}

std::string randomBytes(size_t count, unsigned seed) {
  std::minstd_rand generator(seed);
  std::string bytes(count, '\0');
  for (char &byte : bytes) byte = static_cast<char>(generator() >> 8);
  return bytes;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::istringstream stream{std::string(text)};
  // Dropping empty pieces lets callers look at a piece's first character without a check.
  for (std::string piece; std::getline(stream, piece, separator);)
    if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

} // namespace Testing
