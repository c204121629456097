/*
 * Names and prints FLAC metadata blocks. The derived views read their fields through body(), which
 * limits them to the block, and their printing starts with the shared heading and stops there if
 * the header is not whole.
 */
#include "base/encode.h"
#include "codec/flac.h"
#include "codec/name_table.h"

#include <sstream>

namespace FLAC {
namespace {

constexpr Codec::Name kBlockTypes[] = {{0, "STREAMINFO"},     {1, "PADDING"},  {2, "APPLICATION"}, {3, "SEEKTABLE"},
                                       {4, "VORBIS_COMMENT"}, {5, "CUESHEET"}, {6, "PICTURE"},     {127, "INVALID"}};

// clang-format off
constexpr Codec::Name kPictureTypes[] = {
    {0, "Other"}, {1, "File icon"}, {2, "Other file icon"}, {3, "Cover (front)"}, {4, "Cover (back)"}, {5, "Leaflet"},
    {6, "Media"}, {7, "Lead artist"}, {8, "Artist"}, {9, "Conductor"}, {10, "Band"}, {11, "Composer"},
    {12, "Text writer"}, {13, "Recording location"}, {14, "During recording"}, {15, "During performance"},
    {16, "Movie capture"}, {17, "A bright coloured fish"}, {18, "Illustration"}, {19, "Band logo"},
    {20, "Publisher logo"}};
// clang-format on

} // namespace

std::string MetaBlock::getType() const {
  return given().empty() ? "" : Codec::nameOf(given()[0] & 0x7F, kBlockTypes, "UNKNOWN");
}

// Takes the smaller of the bytes given and the size that the header states, so field reads neither
// leave the buffer nor run into a block that follows.
Util::Bytes MetaBlock::body() const {
  const Util::Bytes rest = Util::bytesFrom(given(), kHeaderSize);
  return rest.first(std::min(rest.size(), getSize()));
}

// The default ending introduces a list of fields; the base class passes a plain bracket, as it
// prints none.
bool MetaBlock::writeHeading(std::ostream &out, const char *ending) const {
  if (blockLength < kHeaderSize) return false;
  out << getType() << " metadata block (" << getSize() << "b, " << (getLast() ? "last" : "non-last") << ending << '\n';
  return true;
}

// Calls the virtual overload, so a derived view prints its own fields through this method too.
std::string MetaBlock::toPrettyString() const {
  std::ostringstream out;
  toPrettyString(out);
  return out.str();
}

// The checksum lies behind 18 bytes: 2 + 2 + 3 + 3 of block and frame sizes, and 8 of rate,
// channels, bits and sample count.
std::string StreamInfo::getMD5() const { return Encodings::Hex::encode(text(18, 16)); }

void StreamInfo::toPrettyString(std::ostream &out) const {
  if (!writeHeading(out)) return;
  // The unary plus makes the 8-bit channel and bit counts print as numbers, not as characters.
  out << "  Min block size: " << getMinBlockSize() << '\n'
      << "  Max block size: " << getMaxBlockSize() << '\n'
      << "  Min frame size: " << getMinFrameSize() << '\n'
      << "  Max frame size: " << getMaxFrameSize() << '\n'
      << "  Sample rate: " << getSampleRate() << '\n'
      << "  Channels: " << +getChannels() << '\n'
      << "  Bits: " << +getBits() << '\n'
      << "  Samples: " << getSamples() << '\n'
      << "  Checksum: " << getMD5() << '\n';
}

std::string Picture::getPicType() const { return Codec::nameOf(number(0, 4), kPictureTypes); }

// Skips width, height, depth and colour count, 16 bytes, to reach the length of the data. With a
// 9-byte MIME type and no description, descEnd() is 21, the length is at 37 and the data at 41.
Util::Bytes Picture::picture() const {
  return Util::ByteReader(Util::bytesFrom(body(), descEnd() + 16)).lengthPrefixed(4).value_or(Util::Bytes());
}

void Picture::toPrettyString(std::ostream &out) const {
  if (!writeHeading(out)) return;
  out << "  Picture type: " << getPicType() << '\n'
      << "  Mime type: " << getMime() << '\n'
      << "  Description: " << getDesc() << '\n'
      << "  Dimensions: " << getWidth() << 'x' << getHeight() << '\n'
      << "  Color depth: " << getDepth() << '\n'
      << "  Color count: " << getColors() << '\n'
      << "  Picture data size: " << getDataLen() << "b\n";
}

void VorbisComment::toPrettyString(std::ostream &out) const {
  if (!writeHeading(out)) return;
  out << "  Vendor: " << getVendor() << "\n  Comment count: " << getCommentCount() << '\n';
  // Goes by the comments that are there in full, so their number can differ from the count printed
  // above.
  for (const std::string_view comment : list().comments()) out << "    " << comment << '\n';
}

} // namespace FLAC
