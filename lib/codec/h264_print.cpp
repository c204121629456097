// Readable listings of H.264 NAL units.
#include "base/encode.h"
#include "base/timing.h"
#include "codec/h264_syntax.h"
#include "codec/name_table.h"

#include <ostream>

namespace h264 {
namespace {

using syntax::Label;

// Prints NAL units as indented text, one field to a line. Parameter sets go through the shared
// syntax functions with FieldPrinter as the visitor, so the listing follows the order and
// conditions of the bitstream. Slices print a few parsed fields directly. SEI units are decoded
// from their payload while printing, message by message, and a message that claims more bytes than
// are left ends the listing.
constexpr Codec::Name kUnitTypes[] = {
    {1, "Coded Slice of non-IDR"},
    {2, "Coded Slice Part A"},
    {3, "Coded Slice Part B"},
    {4, "Coded Slice Part C"},
    {5, "Coded Slice of IDR"},
    {6, "Supplemental Enhancement Information"},
    {7, "Sequence Parameter Set"},
    {8, "Picture Parameter Set"},
    {9, "Access Unit Delimiter"},
    {10, "End of Sequence"},
    {11, "End of Stream"},
    {12, "Filler Data"},
    {13, "Sequence Parameter Set Extension"},
    {14, "Prefix NAL Unit"},
    {15, "Subset Sequence Parameter Set"},
    {16, "Depth Parameter Set"},
    {19, "Coded Slice of Aux Pict"},
    {20, "Coded Slice Extension"},
    {21, "Coded Slice Extension for Depth"},
};

// Indexed by slice_type modulo 5, so the order must stay as it is.
constexpr const char *kSliceTypes[] = {
    "P - Predictive slice (at most 1 reference)",
    " B - Bi-predictive slice (at most 2 references)",
    " I - Intra slice (no external references)",
    " SP - Switching predictive slice (at most 1 reference)",
    " SI - Switching intra slice (no external references)",
};

// The printing visitor. Its methods mirror those of FieldReader, so that the same syntax functions
// accept either, but it takes fields by value or const reference and changes nothing.
class FieldPrinter {
public:
  explicit FieldPrinter(std::ostream &target, size_t indent = 2) : out(target), margin(indent, ' ') {}

  // A describer replaces the plain number and its range check. Without one, a value above the
  // label's limit is marked: 13 against a limit of 12 prints "13 INVALID".
  void ue(Label label, uint64_t field) {
    line(label.name, label.describe ? label.describe(field)
                                    : std::to_string(field) + (field > label.largestValid ? " INVALID" : ""));
  }
  void u(Label label, uint64_t field, size_t) { ue(label, field); }
  void flag(Label label, bool field) { ue(label, field); }
  void se(Label label, int64_t field) { line(label.name, std::to_string(field)); }
  // Prints the variable as stored in the unit and ignores the recomputed value. A null name marks
  // a helper variable that is left out of the listing.
  void derived(const char *name, uint64_t variable, uint64_t) {
    if (name) {
      line(std::string("  -> ") + name, std::to_string(variable));
    }
  }
  // The parameters build their own printer, two spaces deeper than this margin: with a margin of 2
  // the heading is at 2 and the fields are at 4.
  void vui(const vui_parameters &parameters) { parameters.toPrettyString(out, margin.size()); }

  void scalingMatrix(const char *label, const ScalingLists &lists, const std::array<bool, 12> &present, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      line(label + subscript(i), std::to_string(present[i]));
      // An absent list has no entries in the bitstream, so only its flag is shown.
      if (!present[i]) {
        continue;
      }
      // Indexes 0 to 5 are 4x4 lists and the rest 8x8, numbered from 0 again: index 7 prints as
      // scalingMatrix8x8[1].
      const std::string size = i < 6 ? "4x4" : "8x8";
      const auto &list = syntax::listAt(lists, i);
      for (size_t j = 0; j < list.size(); ++j) {
        line("scalingMatrix" + size + subscript(i % 6) + subscript(j), std::to_string(list[j]));
      }
      line("useDefaultScalingMatrix" + size + "Flag" + subscript(i % 6),
           std::to_string(syntax::useDefaultAt(lists, i)));
    }
  }

  void line(const std::string &label, const std::string &value) {
    out << margin << label << ": " << value << std::endl;
  }

private:
  static std::string subscript(size_t index) { return '[' + std::to_string(index) + ']'; }

  std::ostream &out;
  std::string margin;
};

// The unary plus makes a byte-sized type print as a number rather than a character. The length
// includes the header byte.
void printHeader(std::ostream &out, const nalUnit &unit, const char *name, const char *separator = " , ") {
  out << "Nal unit of type " << +unit.type() << " [" << name << ']' << separator << unit.payload.size() << " bytes long"
      << std::endl;
}

// For example, 66 becomes "0x42 (66) = Baseline".
std::string namedByte(uint8_t value, const char *name) {
  return "0x" + Encodings::Hex::chr(static_cast<char>(value)) + " (" + std::to_string(value) + ") = " + name;
}

std::string constraintList(const SpsFields &sps) {
  const std::pair<bool, const char *> flags[] = {{sps.constraint_set0_flag, "0 "}, {sps.constraint_set1_flag, "1 "},
                                                 {sps.constraint_set2_flag, "2 "}, {sps.constraint_set3_flag, "3 "},
                                                 {sps.constraint_set4_flag, "4 "}, {sps.constraint_set5_flag, "5"}};
  std::string list;
  for (const auto &[set, text] : flags) {
    if (set) {
      list += text;
    }
  }
  return list;
}

// SEI types and sizes are a sum of bytes that goes on while the byte is 0xFF: FF FF 05 is 255 +
// 255 + 5 = 515.
uint64_t readSeiNumber(Utils::bitstream &bits) {
  uint64_t sum = 0;
  uint64_t byte = 0;
  do {
    sum += byte = bits.get(8);
  } while (byte == 0xFF);
  return sum;
}

// The count must already be checked against what is left, as the whole string is allocated up
// front.
std::string readBytes(Utils::bitstream &bits, size_t count) {
  std::string bytes(count, '\0');
  for (char &byte : bytes) {
    byte = static_cast<char>(bits.get(8));
  }
  return bytes;
}

/// A time from 1980 on is a date; an earlier one is a duration.
std::string describeMicroseconds(uint64_t count) {
  constexpr uint64_t kYear1980 = 315'532'800'000'000;
  constexpr std::pair<uint64_t, const char *> kUnits[] = {
      {86'400'000'000, "d "}, {3'600'000'000, "h "}, {60'000'000, "m "}, {1'000'000, "s "}};
  // The formatter takes milliseconds, hence the division.
  if (count >= kYear1980) {
    return Util::getUTCStringMillis(count / 1000);
  }
  std::string text;
  // Goes from the largest unit down, and each step keeps the remainder. 90'061'000'005 gives "1d
  // 1h 1m 1s 5us"; units that come to zero are left out, so 3'600'000'007 gives "1h 7us".
  for (const auto &[length, suffix] : kUnits) {
    if (count >= length) {
      text += std::to_string(count / length) + suffix;
    }
    count %= length;
  }
  return text + std::to_string(count) + "us";
}

/// The precision time stamp of MISB ST 0604.
void printTimeStamp(std::ostream &out, const std::string &body) {
  Utils::bitstream bits;
  bits.append(body);
  out << "   MISP Microsecond Timestamp" << std::endl;
  const uint64_t status = bits.get(8);
  out << "   Status: " << (status & 0x80 ? "Flywheel" : "Locked");
  // The direction bit 0x20 is looked at only when 0x40 reports a discontinuity.
  if (status & 0x40) {
    out << "Discontinuity " << (status & 0x20 ? "Reverse" : "Forward");
  }
  out << std::endl;
  uint64_t count = 0;
  for (int group = 0; group < 4; ++group) {
    // The 64-bit time comes as four 16-bit groups, most significant first, with a separator byte
    // after a group that must not enter the value.
    count = count << 16 | bits.get(16);
    bits.skip(8);
  }
  out << "   Time: " << count << " (" << describeMicroseconds(count) << ')' << std::endl;
}

void printUserData(std::ostream &out, const std::string &uuid, const std::string &body) {
  // The comparison is on hex text, so it relies on the encoder giving lower-case digits.
  if (uuid == "dc45e9bde6d948b7962cd820d923eeef") {
    out << "   x264 encoder configuration" << std::endl << "   Payload: " << body << std::endl;
  } else if (uuid == "4d4953506d6963726f73656374696d65") {
    printTimeStamp(out, body);
  } else {
    out << "   UUID: " << uuid << std::endl << "   Payload: " << Encodings::Hex::encode(body) << std::endl;
  }
}

void printRecoveryPoint(std::ostream &out, const std::string &body) {
  Utils::bitstream bits;
  bits.append(body);
  // The reads consume the stream, so these statements must keep the order of the fields.
  out << "   Recovery frame count: " << bits.getUExpGolomb() << std::endl;
  out << "   Exact match: " << bits.get(1) << std::endl;
  out << "   Broken link: " << bits.get(1) << std::endl;
  out << "   Changing Slice Group: " << bits.get(2) << std::endl;
}

void printUnknownMessage(std::ostream &out, uint64_t type, uint64_t size) {
  out << "  Message of type " << type << ", " << size << " bytes long" << std::endl;
}

void printMessage(std::ostream &out, uint64_t type, const std::string &body) {
  constexpr size_t kUuidSize = 16;
  if (type == 1) {
    out << "  Type 1: Picture timing (unimplemented), " << body.size() << " bytes long" << std::endl;
  } else if (type == 5 && body.size() >= kUuidSize) {
    out << "  Type 5: User data, unregistered (" << body.size() << "b)" << std::endl;
    printUserData(out, Encodings::Hex::encode(body.substr(0, kUuidSize)), body.substr(kUuidSize));
  } else if (type == 6) {
    out << "  Type 6: Recovery Point (" << body.size() << "b)" << std::endl;
    printRecoveryPoint(out, body);
  } else {
    printUnknownMessage(out, type, body.size());
  }
}

} // namespace

// The listing for units without a parser of their own; types missing from the table show as
// "Unspecified".
void nalUnit::toPrettyString(std::ostream &out) const {
  printHeader(out, *this, Codec::nameOf(type(), kUnitTypes, "Unspecified"), ", ");
}

void vui_parameters::toPrettyString(std::ostream &out, size_t indent) const {
  out << std::string(indent, ' ') << "Vui parameters" << std::endl;
  FieldPrinter printer(out, indent + 2);
  syntax::wholeVui(printer, *this);
}

void spsUnit::toPrettyString(std::ostream &out) const {
  printHeader(out, *this, "Sequence Parameter Set");
  FieldPrinter printer(out);
  // Profile, constraints and level are printed by hand to add their names, in place of a visit to
  // syntax::spsProfile. The remaining three parts follow in bitstream order.
  printer.line("profile_idc", namedByte(profile_idc, profile()));
  printer.line("constraints", constraintList(*this));
  printer.line("level_idc", namedByte(level_idc, level()));
  syntax::spsCoding(printer, *this);
  syntax::spsFrameSize(printer, *this);
  syntax::spsVui(printer, *this);
}

void ppsUnit::toPrettyString(std::ostream &out) const {
  printHeader(out, *this, "Picture Parameter Set");
  FieldPrinter printer(out);
  syntax::parsedPps(printer, *this);
}

void codedSliceUnit::toPrettyString(std::ostream &out) const {
  printHeader(out, *this, "Coded Slice");
  FieldPrinter printer(out);
  printer.ue("first_mb_in_slice", first_mb_in_slice);
  printer.line("slice_type " + std::to_string(slice_type), slice_type < 10 ? kSliceTypes[slice_type % 5] : "Unknown");
  printer.ue({"pic_parameter_set_id", 255}, pic_parameter_set_id);
}

void seiUnit::toPrettyString(std::ostream &out) const {
  printHeader(out, *this, "Supplemental Enhancement Unit");
  Utils::bitstream bits;
  syntax::loadPayload(bits, payload.data(), payload.size());
  // A message needs at least a type byte and a size byte. The limit also keeps a lone trailing
  // byte with the stop bit from being taken for a message.
  while (bits.size() >= 16) {
    const uint64_t messageType = readSeiNumber(bits);
    const uint64_t size = readSeiNumber(bits);
    // Checked before readBytes allocates. Without a usable size the start of the next message is
    // unknown, so the listing ends here.
    if (size > bits.size() / 8) {
      printUnknownMessage(out, messageType, size);
      out << "    !!payload overflows packet!!" << std::endl;
      return;
    }
    printMessage(out, messageType, readBytes(bits, size));
  }
}

} // namespace h264
