// The input as Ogg pages in a file and in a buffer, whose segments are then counted as Vorbis audio.
#include "formats/ogg.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  std::string buffer(bytes, bytes + size);
  OGG::Page page;
  if (const std::unique_ptr<FILE, int (*)(FILE *)> file{fmemopen(buffer.data(), size, "rb"), fclose})
    while (page.read(file.get())) page.overFlow();

  page.vorbisModeList = {{false}, {true}, {true}};
  while (page.read(buffer)) {
    page.toPrettyString();
    for (const std::string &segment : page.getAllSegments()) {
      page.pendingPackets = {{segment}};
      page.vorbisStuff();
    }
  }
  return 0;
}
