/*
 * Writes and prints the boxes that describe a track's protection. Variable-length data goes in
 * before the length field that announces it, so a failed write leaves the old length in place. The
 * printouts show announced lengths beside the bytes really held, which makes a truncated box
 * visible.
 */
#include "mp4/protection.h"

#include "base/encode.h"
#include "base/log.h"
#include "mp4/printout.h"

namespace MP4 {

void SINF::setEntry(const Box &box, uint32_t number) {
  if (number < kMaxEntries) setListedBox(0, kMaxEntries, box, number);
}

Box &SINF::getEntry(uint32_t number) {
  // Entries differ in size, so the position of one is found by skipping those before it. A number
  // of 5 or more gives the "not found" result instead.
  return number < kMaxEntries ? getBox(skipBoxes(0, number).index) : threadResult(notFound());
}

std::string SINF::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[sinf] Protection Scheme Info Box");
  for (const Box &entry : boxesFrom(0, 4)) {
    if (entry) out.boxes({entry}, 2);
  }
  return out.add("\n").str();
}

std::string FRMA::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[frma] Original Format Box")
      .atLevel(2)
      .field("Original Format", getOriginalFormat())
      .str();
}

// Both values are in swapped byte order: to store the characters "cenc", pass 0x636E6563.
SCHM::SCHM(uint32_t schemeType, uint32_t schemeVersion) {
  setSchemeType(schemeType);
  setSchemeVersion(schemeVersion);
}

void SCHM::setSchemeURI(std::string_view uri) {
  // `getSchemeURI` returns an empty text unless this flag is set. The other flags are kept.
  setFlags(getFlags() | kHasUri);
  setString(uri, 12);
}

std::string SCHM::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[schm] Scheme Type Box");
  // The type is read as four raw characters to be legible. The version goes through its getter and
  // so appears swapped: the bytes 00 01 00 00 print as 0x00000100.
  out.atLevel(2)
      .field("SchemeType", get<std::string>(raw(4, 4)))
      .field("SchemeVersion", "0x", hexNumber(getSchemeVersion(), 8));
  if (hasFlag(kHasUri)) out.field("SchemeURI", getSchemeURI());
  return out.str();
}

std::string SCHI::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[schi] Scheme Information Box").boxes(boxesFrom(0, 1), 2).str();
}

// The default key id is not written here and is left to the caller.
TENC::TENC() {
  setDefaultIsEncrypted(1);
  setDefaultIVSize(8);
}

std::string TENC::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[tenc] Track Encryption Box")
      .field("default_isEncrypted", getDefaultIsEncrypted())
      .field("default_IV_size", getDefaultIVSize())
      .field("default_KID", hexBytes(getDefaultKID(), " "))
      .str();
}

std::string PSSH::getSystemIDHex() const { return "0x" + hexBytes(get<std::string>(kSystemId)); }

void PSSH::setSystemIDHex(std::string_view digits) {
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  set(kSystemId, Encodings::Hex::decode(digits));
}

char *PSSH::getData() {
  // `data()` is cut to what the payload holds, so a shorter view means a truncated box. The second
  // test is for key ids: a large count can place the size field beyond the payload, where
  // announced and held size could both be 0 and pass the first test.
  if (data().size() < getDataSize() || (getKIDCount() && dataSize().end() > payloadSize())) return nullptr;
  // With version 1 and two key ids, the size field is at 24 + 2 * 16 = 56 and the data at 60. The
  // pointer leads into the payload, so a later change of the box may invalidate it.
  return data().empty() ? getString(dataSize().end()) : payload() + dataSize().end();
}

void PSSH::setData(const std::string &data) {
  if (getVersion() != 0) {
    VESK_LOG(Warn, "Not implemented yet!");
  } else if (overwrite(dataSize().end(), data)) {
    set(dataSize(), data.size());
  }
}

std::string PSSH::toPrettyString(uint32_t indent) const {
  Printout out = Printout::ofFullBox(*this, indent, "[pssh] Protection System Specific Header Box");
  out.field("SystemID", getSystemIDHex());
  // The count field exists only in versions other than 0.
  if (getVersion() != 0) out.field("KID_count", getKIDCount());
  return out.field("DataSize", getDataSize()).field("Data", hexBytes(data())).str();
}

std::string UUID_TrackEncryption::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, title("Track Encryption Box"))
      .atLevel(2)
      .field("Version", getVersion())
      .field("Flags", getFlags())
      .field("Default Algorithm ID", hexNumber(getDefaultAlgorithmID()))
      .field("Default IV Size", getDefaultIVSize())
      .line("Default KID: 16 bytes of binary data.")
      .str();
}

void UUID_ProtectionSystemSpecificHeader::setData(std::string_view data) {
  // The size field is at 36, so the data starts at 40. The size is updated only once the bytes are
  // in place.
  if (overwrite(kDataSize.end(), data)) set(kDataSize, data.size());
}

std::string UUID_ProtectionSystemSpecificHeader::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, title("Protection System Specific Header Box"))
      .atLevel(2)
      .field("Version", getVersion())
      .field("Flags", getFlags())
      .field("System ID", getSystemID())
      .field("Data Size", getDataSize())
      .field("Data", getData().size(), " bytes of data.")
      .str();
}

} // namespace MP4
