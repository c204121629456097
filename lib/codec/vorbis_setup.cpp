// The modes stand last in a setup header, and nothing before them carries a length: every field has to be walked.
#include "base/bitstream.h"
#include "base/log.h"
#include "codec/vorbis.h"

#include <vector>

namespace vorbis {
namespace {

/// The greatest r for which r to the power `dimensions`, which is not 0, is at most `entries`.
uint32_t integerRoot(uint32_t entries, uint32_t dimensions) {
  const auto fits = [&](uint64_t base) {
    uint64_t power = base;
    for (uint32_t i = 1; i < dimensions && base > 1 && power <= entries; ++i) power *= base;
    return power <= entries;
  };
  uint32_t root = 0;
  for (uint32_t bit = std::bit_floor(entries); bit; bit >>= 1)
    if (fits(root | bit)) root |= bit;
  return root;
}

class SetupWalk {
public:
  SetupWalk(Util::Bytes setup, uint8_t channels) : channels_(channels) { bits_.append(Util::asText(setup)); }

  std::deque<mode> modes() && {
    list(8, &SetupWalk::codebook);
    skip((read(6) + 1) * 16); // time-domain transforms
    list(6, &SetupWalk::floor);
    list(6, &SetupWalk::residue);
    list(6, &SetupWalk::mapping);
    list(6, &SetupWalk::modeEntry);
    if (failed_) modes_.clear();
    return std::move(modes_);
  }

private:
  void giveUp() { failed_ = true; }

  uint32_t read(size_t count) {
    if (count > bits_.size()) giveUp();
    return failed_ ? 0 : bits_.get(count);
  }

  void skip(uint64_t count) {
    for (; count > 32 && !failed_; count -= 32) read(32);
    read(count);
  }

  void list(size_t countBits, void (SetupWalk::*entry)()) {
    for (uint32_t left = read(countBits) + 1; left && !failed_; --left) (this->*entry)();
  }

  void codebook() {
    constexpr uint32_t kSync = 0x564342;
    if (const uint32_t sync = read(24); sync != kSync) {
      if (!failed_) VESK_LOG(Warn, "Is dit het? VCB != %c%c%c", sync >> 16, sync >> 8 & 0xFF, sync & 0xFF);
      return giveUp();
    }
    const uint32_t dimensions = read(16);
    const uint32_t entries = read(24);
    codewordLengths(entries);
    const uint32_t lookupType = read(4);
    if (lookupType == 0) return;
    if (lookupType == 1 && dimensions == 0) return giveUp();
    skip(32 + 32); // minimum, delta
    const uint64_t valueBits = read(4) + 1;
    skip(1 + valueBits * (lookupType == 1 ? integerRoot(entries, dimensions) : uint64_t{entries} * dimensions));
  }

  void codewordLengths(uint32_t entries) {
    if (const bool ordered = read(1); ordered) {
      skip(5);
      for (uint32_t entry = 0; entry < entries && !failed_;) entry += read(ilog(entries - entry));
    } else if (const bool sparse = read(1); sparse) {
      for (uint32_t entry = 0; entry < entries && !failed_; ++entry) skip(5 * read(1));
    } else {
      skip(5 * entries);
    }
  }

  void floor() {
    const uint32_t type = read(16);
    if (type > 1 || failed_) return giveUp();
    if (type == 1) return piecewiseFloor();
    VESK_LOG(Warn, "FloorType 0 in vorbis setup header not tested!");
    skip(8 + 16 + 16 + 6 + 8); // order, rate, bark map size, amplitude bits and offset
    skip((read(4) + 1) * 8);
  }

  void piecewiseFloor() {
    std::vector<uint32_t> partitionClasses(read(5));
    uint32_t classCount = 0;
    for (uint32_t &number : partitionClasses) {
      number = read(4);
      classCount = std::max(classCount, number + 1);
    }
    std::vector<uint32_t> classDimensions(classCount);
    for (uint32_t &dimensions : classDimensions) {
      dimensions = read(3) + 1;
      const uint32_t subclassBits = read(2);
      skip((subclassBits ? 8 : 0) + (8 << subclassBits)); // master book, subclass books
    }
    skip(2); // multiplier
    const uint32_t rangeBits = read(4);
    for (const uint32_t number : partitionClasses) skip(rangeBits * classDimensions[number]);
  }

  void residue() {
    if (read(16) > 2) return giveUp();
    skip(3 * 24); // begin, end, partition size
    const uint32_t classifications = read(6) + 1;
    skip(8); // class book
    uint32_t books = 0;
    for (uint32_t i = 0; i < classifications; ++i) {
      books += std::popcount(read(3));
      if (read(1)) books += std::popcount(read(5));
    }
    skip(8 * books);
  }

  void mapping() {
    if (read(16) != 0) return giveUp();
    const uint32_t submaps = read(1) ? read(4) + 1 : 1;
    const uint32_t couplingSteps = read(1) ? read(8) + 1 : 0;
    skip(couplingSteps * 2 * ilog(channels_ - 1));
    if (const int reserved = read(2)) {
      VESK_LOG(Error, "Sanity check ==0 : %i", reserved);
      return giveUp();
    }
    skip((submaps > 1 ? 4 * channels_ : 0) + 3 * 8 * submaps);
  }

  void modeEntry() {
    mode &entry = modes_.emplace_back();
    entry.blockFlag = read(1);
    entry.windowType = read(16);
    entry.transformType = read(16);
    entry.mapping = read(8);
  }

  Utils::bitstreamLSBF bits_;
  uint8_t channels_;
  bool failed_ = false;
  std::deque<mode> modes_;
};

} // namespace

std::deque<mode> header::readModeDeque(uint8_t channels) const {
  return SetupWalk(Util::bytesFrom(bytes(), kPreambleSize), channels).modes();
}

} // namespace vorbis
