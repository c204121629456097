// Reading a source into many pieces at once, from a local path and over HTTP.
#include "input/source.h"
#include "support/files.h"
#include "support/nginx.h"

#include <climits>
#include <gmock/gmock.h>

namespace {

using namespace Testing;

class Pieces : public testing::Test {
protected:
  Pieces() { writeFile(folder / "media", contents); }

  /// Cuts the bytes from `position` on into pieces of 0 to 4 bytes, more of them than one system call takes.
  void readInPieces(Vesk::Source &source, uint64_t position) {
    std::string read(contents.size() - position, '\0');
    std::vector<std::span<char>> pieces;
    for (size_t start = 0, size = 0; start < read.size(); start += size, size = (size + 1) % 5)
      pieces.push_back(std::span(read).subspan(start, std::min(size, read.size() - start)));
    ASSERT_GT(pieces.size(), size_t{IOV_MAX});
    source.readPieces(position, pieces);
    EXPECT_EQ(read, contents.substr(position));
  }

  const TempDir folder;
  const std::string contents = randomBytes(12'000);
};

TEST_F(Pieces, AreFilledInOrderFromALocalFileAndOverHttp) {
  const Nginx nginx(folder.path());
  for (const std::string &location : {folder / "media", nginx.url("/media")}) {
    SCOPED_TRACE(location);
    const auto source = Vesk::Source::open(location);
    readInPieces(*source, 0);
    readInPieces(*source, 1234);
  }
}

TEST_F(Pieces, BeyondTheEndOfALocalFileAreAnError) {
  const auto source = Vesk::Source::open(folder / "media");
  std::string read(100, '\0');
  const std::span<char> pieces[] = {std::span(read).first(60), std::span(read).subspan(60)};
  EXPECT_THROW(source->readPieces(contents.size() - 80, pieces), Vesk::SourceError);
}

} // namespace
