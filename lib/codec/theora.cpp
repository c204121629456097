/*
 * Tells Theora headers from video frames and prints the fields of either as indented text.
 * `toPrettyString` asks `isHeader` first, and only then picks the fields by header type; the setup
 * header also needs bit-level reading, because its loop filter limits are not aligned to bytes.
 */
#include "codec/theora.h"

#include "base/bitstream.h"
#include "base/log.h"

#include <sstream>

namespace theora {

bool header::isHeader() const {
  if (!checkDataSize(kPreambleSize)) return false;
  // The top bit alone is not enough: a packet with it set but another codec's name is rejected
  // without a log line.
  if (typeByte() & 0x80) return codecName() == "theora";
  VESK_LOG(Fail, "newdata != 0x80: %.2X", typeByte());
  return false;
}

uint8_t header::getLFLIMS(size_t index) const {
  constexpr size_t kQualityIndexes = 64;
  if (index >= kQualityIndexes) return 0;
  Utils::bitstream bits;
  // 64 bytes are enough: the 3-bit width and 64 values of at most 7 bits take 451 bits.
  bits.append(Util::asText(body(Setup)).substr(0, kQualityIndexes));
  const size_t width = bits.get(3);
  // Values are packed at the width just read, so with a width of 5, index 2 starts 10 bits further
  // on.
  bits.skip(index * width);
  return bits.get(width);
}

std::string header::toPrettyString(size_t indent) const {
  const std::string outer(indent, ' '), inner(indent + 2, ' ');
  std::ostringstream out;
  if (!isHeader()) {
    // The unary plus prints a number where a byte type would appear as a character.
    out << outer << "Theora Frame\n" << inner << "FType: " << +getFTYPE() << '\n';
    return out.str();
  }
  out << outer << "Theora header\n" << inner << "HeaderType: " << getHeaderType() << '\n';
  if (getHeaderType() == Identification) {
    const std::pair<const char *, int64_t> fields[] = {
        {"VMAJ", getVMAJ()},        {"VMIN", getVMIN()}, {"VREV", getVREV()},   {"FMBW", getFMBW()},
        {"FMBH", getFMBH()},        {"PICH", getPICH()}, {"PICW", getPICW()},   {"PICX", getPICX()},
        {"PICY", getPICY()},        {"FRN", getFRN()},   {"FRD", getFRD()},     {"PARN", getPARN()},
        {"PARD", getPARD()},        {"CS", getCS()},     {"NOMBR", getNOMBR()}, {"QUAL", getQUAL()},
        {"KFGShift", getKFGShift()}};
    for (const auto &[label, value] : fields) out << inner << label << ": " << value << '\n';
  } else if (getHeaderType() == Comment) {
    out << inner << "Vendor: " << getVendor() << '\n' << inner << "User Comments (" << getNComments() << "):\n";
    size_t index = 0;
    for (const std::string_view text : commentList().comments(getNComments()))
      out << inner << "  [" << index++ << "] " << text << '\n';
  } else if (getHeaderType() == Setup) {
    out << inner << "NBITS: " << +getLFLIMS(0) << '\n';
  }
  return out.str();
}

} // namespace theora
