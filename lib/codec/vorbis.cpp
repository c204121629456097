#include "codec/vorbis.h"

#include <sstream>

namespace vorbis {

bool header::validate() const {
  constexpr size_t kIdentificationSize = 30;
  if (typeByte() != Identification) return typeByte() == Comment || typeByte() == Setup;
  return bytes().size() == kIdentificationSize && getVorbisVersion() == 0 && getAudioChannels() != 0 &&
         getAudioSampleRate() != 0 && getBlockSize1() >= getBlockSize0() && getFramingFlag() == 1;
}

std::string header::toPrettyString(size_t indent) const {
  std::ostringstream out;
  const auto line = [&](const auto &...pieces) { ((out << std::string(indent + 2, ' ')) << ... << pieces) << '\n'; };
  out << std::string(indent + 1, ' ') << "Vorbis Header\n";
  line("Magic Number: ", codecName());
  line("Header Type: ", getHeaderType());
  if (typeByte() == Comment) line("Comment Header");
  if (typeByte() == Setup) line("Setup Header");
  if (typeByte() == Identification) {
    line("ID Header");
    line("VorbisVersion: ", getVorbisVersion());
    line("AudioChannels: ", +getAudioChannels());
    line("BitrateMaximum: ", std::hex, getBitrateMaximum());
    line("BitrateNominal: ", getBitrateNominal());
    line("BitrateMinimum: ", getBitrateMinimum(), std::dec);
    line("BlockSize0: ", +getBlockSize0());
    line("BlockSize1: ", +getBlockSize1());
    line("FramingFlag: ", +getFramingFlag());
  }
  return out.str();
}

} // namespace vorbis
