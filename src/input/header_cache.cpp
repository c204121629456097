#include "input/header_cache.h"

#include "base/log.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Vesk {

namespace {

/// Raise this when the same source would get other metadata than before.
constexpr int kTimelineVersion = 8;

std::string cachePath(const Source::LocalFile &source) { return source.path + ".kxsh"; }

/// FNV-1a over whole values. It notices damage that leaves a header well-formed.
class Checksum {
public:
  void add(uint64_t value) { state = (state ^ value) * 0x100000001B3; }
  void add(std::string_view text) {
    for (const char byte : text) add(static_cast<uint8_t>(byte));
  }
  template <typename Field>
  void add(const KXSC::Table<Field> &table, std::initializer_list<Field> fields) {
    for (uint64_t record = 0, end = table.getEndPos(); record < end; ++record)
      for (const Field field : fields) add(table.get(field, record));
  }
  uint64_t value() const { return state; }

private:
  uint64_t state = 0xCBF29CE484222325;
};

std::string stampOf(const KXSC::Meta &meta, const Source::LocalFile &source) {
  using namespace KXSC;
  Checksum sum;
  sum.add(meta.getVod());
  for (const size_t track : meta.getValidTracks()) {
    sum.add(meta.getTrackIdentifier(track, true) + meta.getInit(track));
    for (const uint64_t value :
         {meta.getFirstms(track), meta.getLastms(track), meta.getFillms(track), meta.getBps(track)})
      sum.add(value);
    sum.add(meta.parts(track), {PartField::Size, PartField::Duration, PartField::Offset});
    sum.add(meta.keys(track), {KeyField::Time, KeyField::Duration, KeyField::Parts, KeyField::Size});
    sum.add(meta.fragments(track), {FragmentField::FirstKey, FragmentField::Duration});
  }
  return std::to_string(kTimelineVersion) + " " + source.revision + " " + std::to_string(sum.value());
}

} // namespace

bool loadHeaderCache(KXSC::Meta &meta, const std::string &stream, const Source::LocalFile &source) {
  // None is written larger than its source, so a larger one is not ours, and could cost far more than the source.
  struct stat cache {};
  if (::stat(cachePath(source).c_str(), &cache) || static_cast<uint64_t>(cache.st_size) > source.size) {
    meta.clear();
    return false;
  }
  if (!meta.reInit(stream, cachePath(source))) return false;
  if (meta.version == KXSC::kHeaderVersion && meta.inputLocalVars["stamp"].asStringRef() == stampOf(meta, source)) {
    VESK_LOG(Info, "Using the header cache %s", cachePath(source).c_str());
    return true;
  }
  VESK_LOG(Info, "Rebuilding the header cache %s, which is stale or damaged", cachePath(source).c_str());
  meta.clear();
  return false;
}

void saveHeaderCache(KXSC::Meta &meta, const Source::LocalFile &source) {
  const std::string folder = source.path.substr(0, source.path.rfind('/') + 1);
  meta.inputLocalVars["stamp"] = stampOf(meta, source);
  // No cache takes more room than its source, though a file of many small samples has metadata larger than itself.
  if (::access(folder.c_str(), W_OK) || !meta.toFile(cachePath(source), source.size))
    VESK_LOG(Info, "Going on without the header cache %s, which cannot be written or would outgrow the source",
             cachePath(source).c_str());
}

} // namespace Vesk
