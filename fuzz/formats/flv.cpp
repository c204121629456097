// The input as an FLV file, whose first tags may become tracks.
#include "formats/amf.h"
#include "formats/flv_tag.h"
#include "stream/kxsc_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  std::string file(bytes, bytes + size);
  // A track takes far longer to make than a file to read, so most inputs get none.
  const size_t mostTracks = std::hash<std::string>()(file) % 64 == 0 ? 3 : 0;
  KXSC::Meta meta;
  AMF::Object store;
  FLV::Tag loader;
  FLV::Parse_Error = false;
  for (unsigned pos = 0; pos < size && !FLV::Parse_Error;) {
    if (!loader.MemLoader(file.data(), size, pos)) continue;
    // A copy has no spare room in which a stray read could hide.
    const FLV::Tag tag = loader;
    tag.tagType();
    tag.offset();
    std::string(tag.getData(), tag.getDataLen());
    if (meta.trackCount() < mostTracks) tag.toMeta(meta, store);
  }

  if (const std::unique_ptr<FILE, int (*)(FILE *)> stream{fmemopen(file.data(), size, "rb"), fclose})
    FLV::seekToTagType(stream.get(), FLV::VideoTag);
  return 0;
}
