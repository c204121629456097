// The input as a Vorbis or Theora header, an Opus packet, and a FLAC block or frame header.
#include "codec/flac.h"
#include "codec/opus.h"
#include "codec/theora.h"
#include "codec/vorbis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  const char *data = reinterpret_cast<const char *>(bytes);
  const vorbis::header vorbisHeader(data, size);
  vorbisHeader.validate();
  vorbisHeader.toPrettyString();
  vorbisHeader.readModeDeque(2);

  const theora::header theoraHeader(data, size);
  theoraHeader.toPrettyString();
  theoraHeader.getUserComment(1);
  theoraHeader.getLFLIMS(63);

  Opus::Opus_prettyPacket(data, size);
  // The call is given no size, so the check has to be made here.
  if (size >= 2) Opus::Opus_getDuration(data);

  FLAC::StreamInfo(data, size).toPrettyString();
  FLAC::VorbisComment(data, size).toPrettyString();
  const FLAC::Picture picture(data, size);
  picture.toPrettyString();
  // Copying touches every byte that the picture claims to hold.
  if (picture.getData()) std::string(picture.getData(), picture.getDataLen());
  // The frame gets only a pointer, so its length is checked first: if data[4] announces 2 bytes, 6
  // are needed. Testing `size > 4` first keeps the read of data[4] inside the input.
  if (size > 4 && size >= 4 + FLAC::utfBytes(data[4])) {
    const FLAC::Frame frame(data);
    frame.toPrettyString();
    frame.utfVal();
  }
  return 0;
}
