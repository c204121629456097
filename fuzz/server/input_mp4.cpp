// Serves any bytes as an MP4 file. Whatever is accepted must fill every page as planned, with packets in time order.
#include "input/input_mp4.h"
#include "base/log.h"

#include <algorithm>
#include <cstdlib>

namespace {

using KXSC::PageField;

void require(bool condition) {
  if (!condition) std::abort();
}

class MemorySource final : public Vesk::Source {
public:
  explicit MemorySource(Util::Bytes bytes) : bytes(bytes) {}
  uint64_t size() const override { return bytes.size(); }

  void read(uint64_t position, std::span<char> destination) override {
    // The position is checked first, so the subtraction cannot wrap; a sum of position and length
    // could overflow and pass.
    require(position <= size() && destination.size() <= size() - position);
    std::ranges::copy(bytes.subspan(position, destination.size()), destination.begin());
  }

private:
  Util::Bytes bytes;
};

class CheckedInput : public Vesk::InputMP4 {
public:
  using InputMP4::InputMP4;

  void check(Util::Bytes file) {
    source = std::make_unique<MemorySource>(file);
    try {
      readIndex();
    } catch (const Vesk::SourceError &) {
      // Refusing a file is a valid outcome, but any other exception leaves this method and ends
      // the run.
      return;
    }
    meta.reInit();
    readHeader();
    for (const size_t track : meta.getValidTracks()) checkTrack(track);
  }

private:
  void checkTrack(size_t track) {
    require(Vesk::planPages(meta, track));
    const KXSC::PageTable &pages = meta.pages(track);
    // Neither part nor time starts again with a new page: parts are numbered through the whole
    // track, and time is that of the last packet read.
    size_t part = 0;
    uint64_t time = 0;
    for (size_t page = 0; page < pages.getEndPos(); ++page) {
      // Viewers find a page by its first time, so nothing before it may share that.
      require(!page || pages.get(PageField::FirstTime, page) > time);
      const size_t parts = pages.get(PageField::Parts, page);
      std::string bytes(pages.get(PageField::Size, page), '\0');
      std::string_view unread(bytes.data(), fillPage({track, part, parts}, bytes));
      for (const size_t end = part + parts; part < end; ++part) {
        const auto packet = KXSC::readMediaPacket(unread);
        // The exchange stores the new time and returns the previous one. Times 0, 40, 40 pass, as
        // equal times are allowed; a following 20 fails against 40.
        require(packet && packet->offset >= 0 && packet->time >= std::exchange(time, packet->time));
        unread.remove_prefix(packet->bytes.size());
      }
      // Bytes left over would mean that the page was filled with more than its planned parts.
      require(unread.empty());
    }
    // The pages together must cover the parts present, and end at the track's last time. A track
    // without pages passes only if both are 0.
    require(part == meta.parts(track).getPresent() && time == meta.getLastms(track));
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Util::printDebugLevel = 0;
  Util::Config config;
  JSON::Value capabilities;
  CheckedInput(config, capabilities).check({data, size});
  return 0;
}
