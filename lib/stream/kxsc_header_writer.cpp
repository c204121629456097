/*
 * Packs a stream's metadata into one header packet and hands it to a socket, a local file or an
 * upload. packHeader writes the magic with a length of 0, then the stream-wide members and the
 * tracks, and stores the real length at the end, once it is known. writeTrack appends to the same
 * string through a Packer of its own, so it has to run between the opening and closing of
 * "tracks". toFile settles first whether the target is allowed and the size acceptable, and only
 * then writes anything.
 */
#include "base/encode.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "base/util.h"
#include "connector/external_writer.h"
#include "net/url.h"
#include "stream/kxsc_header_format.h"
#include "stream/kxsc_meta.h"
#include "stream/kxsc_pack.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace KXSC {
namespace {

using namespace HeaderFormat;

/// Packs the records that are present now in each of the formats.
template <typename Name, typename... Formats>
void packTable(Packer<std::string> &out, const Table<Name> &table, const Formats &...formats) {
  // Removed records are left out and the rest is numbered from 0 when read back: with 40 deleted
  // and an end of 100, 60 entries are written.
  const uint64_t first = table.getDeleted(), end = table.getEndPos();
  const auto pack = [&](const auto &format) {
    out.openString(format.member, (end - first) * format.entrySize());
    for (uint64_t record = first; record < end; ++record) {
      // Room for 8 bytes a column, of which only the filled part is appended: columns of 2 and 3
      // bytes use 5 of 16.
      char entry[sizeof(uint64_t) * std::tuple_size_v<decltype(format.columns)>], *next = entry;
      for (const auto &column : format.columns) {
        Util::storeBigEndian(next, table.get(column.field, record) + column.bias, column.width);
        next += column.width;
      }
      out.raw({entry, next});
    }
  };
  (pack(formats), ...);
}

/// The entries of a track's tables in its header, which are most of it.
uint64_t packedTablesSize(const TrackCapacity &used) {
  return used.fragments * kFragments.entrySize() + used.keys * (kKeys.entrySize() + kKeySizes.entrySize()) +
         used.parts * kParts.entrySize();
}

/// Close enough to the packed size of a track for the buffer not to move while it is filled.
size_t roughPackedSize(const Track &track, bool skipDynamic) {
  constexpr size_t kPropertiesSize = 1024;
  return kPropertiesSize + track.getInit().size() + (skipDynamic ? 0 : packedTablesSize(track.occupancy()));
}

/// The path of a name that is local. "?" and "#" are ordinary characters in it.
std::optional<std::string> localPath(const std::string &name) {
  constexpr std::string_view kFileScheme = "file://";
  if (name.starts_with(kFileScheme)) return Encodings::URL::decode(name.substr(kFileScheme.size()));
  const size_t scheme = name.find("://");
  return scheme == std::string::npos || name.find('/') < scheme ? std::optional(name) : std::nullopt;
}

bool leadToSameFile(const std::string &a, const std::string &b) {
  const auto pathA = localPath(a), pathB = localPath(b);
  if (!pathA && !pathB) {
    const HTTP::URL urlA(a), urlB(b);
    return urlA.host == urlB.host && urlA.getPort() == urlB.getPort() && urlA.path == urlB.path;
  }
  struct stat fileA, fileB;
  // Device and inode also match through links and other spellings of a path. A file that does not
  // exist yet fails stat and so matches nothing.
  return pathA && pathB && stat(pathA->c_str(), &fileA) == 0 && stat(pathB->c_str(), &fileB) == 0 &&
         fileA.st_dev == fileB.st_dev && fileA.st_ino == fileB.st_ino;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno != EINTR) return false;
    bytes.remove_prefix(std::max<ssize_t>(count, 0));
  }
  return true;
}

/// Whoever reads the path meanwhile finds the old file or the whole new one.
bool replaceFile(const std::string &path, std::string_view bytes) {
  if (!Util::createPathFor(path)) {
    VESK_LOG(Error, "Cannot not create file %s: could not create parent folder", path.c_str());
    return false;
  }
  // The draft lies in the target's own folder, because rename cannot cross file systems. For a
  // path without a slash, npos + 1 is 0 and the folder is the current one.
  const std::string draft = path.substr(0, path.rfind('/') + 1) + ".kxsh-" + Util::getRandomAlphanumeric(12);
  Util::UniqueFd file(open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  // close can be the first to report a failed write, so it is checked before the rename; release
  // keeps UniqueFd from closing the descriptor twice.
  if (file && writeAll(file.get(), bytes) && close(file.release()) == 0 && rename(draft.c_str(), path.c_str()) == 0) {
    return true;
  }
  // Logged before unlink, which can change errno.
  VESK_LOG(Error, "Failed to open file %s, error: %s", path.c_str(), strerror(errno));
  unlink(draft.c_str());
  return false;
}

bool upload(const std::string &target, std::string_view bytes) {
  Socket::Connection connection;
  if (!Util::externalWriter(target, connection)) return false;
  connection.SendNow(bytes);
  if (connection.isChunkedMode()) return Util::finishUpload(connection);
  const bool sent = connection.connected();
  connection.close();
  return sent;
}

} // namespace

void Meta::writeTrack(std::string &bytes, size_t idx, bool skipDynamic, bool indexIds) const {
  const Track &source = track(idx);
  Packer out(bytes);
  const auto writeMembers = [&](std::span<const TrackField> fields) {
    // Reads the table directly, while getters such as getLastms keep to the limiter's window.
    for (const TrackField field : fields) out.intMember(memberName(field), source.table.get(field));
  };
  out.openObject(getTrackIdentifier(idx, true));
  if (!skipDynamic) {
    packTable(out, source.fragments, kFragments);
    packTable(out, source.keys, kKeys, kKeySizes);
    packTable(out, source.parts, kParts);
  }
  // With indexIds the track at index 2 gets id 3; "source" counts the same way, so it names
  // another track's new id.
  out.intMember("trackid", indexIds ? idx + 1 : source.table.get(TrackField::Id));
  if (indexIds && getSourceTrack(idx) != kNoTrack) out.intMember("source", getSourceTrack(idx) + 1);
  if (!skipDynamic && getMissedFragments(idx)) out.intMember("missed_frags", getMissedFragments(idx));
  writeMembers(kTimingMembers);
  if (getFillms(idx)) out.intMember(memberName(TrackField::Fillms), getFillms(idx));
  out.stringMember("init", getInit(idx));
  out.stringMember("codec", getCodec(idx));
  if (hasLanguage(idx)) out.stringMember("lang", getLang(idx));
  out.stringMember("type", getType(idx));
  writeMembers(membersOfType(getType(idx)));
  out.closeObject();
}

std::string Meta::packHeader(bool skipDynamic, const TrackSet &tracks, bool indexIds, bool withVars) const {
  std::string bytes(Magic_Header);
  Packer out(bytes);
  out.number(0, 4);
  out.number(PackedObject, 1);
  if (getVod()) out.intMember("vod", 1);
  if (getLive()) out.intMember("live", 1);
  out.intMember("version", kHeaderVersion);
  if (getLive()) {
    // The reverse of what reInit does: Unix time 1005000, 5000 ms since boot and an offset of 2000
    // give 1002000.
    out.intMember("unixzero", Util::unixMS() - Util::bootMS() + getBootMsOffset());
  } else if (getUTCOffset()) {
    out.intMember("unixzero", getUTCOffset());
  }
  if (withVars && inputLocalVars.size()) out.stringMember("inputLocalVars", inputLocalVars.toString());
  out.openObject("tracks");
  size_t room = bytes.size();
  for (const size_t idx : tracks) room += roughPackedSize(track(idx), skipDynamic);
  bytes.reserve(room);
  for (const size_t idx : tracks) {
    // A set may name a track that is not attached here, for which track() gives absentTrack_; it
    // is left out.
    if (tracks_.contains(idx)) writeTrack(bytes, idx, skipDynamic, indexIds);
  }
  out.closeObject();
  out.closeObject();
  // The length excludes the 8 framing bytes: a header of 508 bytes stores 500.
  Util::storeBigEndian(&bytes[4], bytes.size() - kFramingSize, 4);
  return bytes;
}

void Meta::send(Socket::Connection &connection, bool skipDynamic, const TrackSet &tracks, bool indexIds) const {
  connection.SendNow(packHeader(skipDynamic, tracks, indexIds, true));
}

uint64_t Meta::getSendLen(bool skipDynamic, const TrackSet &tracks, bool indexIds) const {
  return packHeader(skipDynamic, tracks, indexIds, false).size();
}

bool Meta::toFile(const std::string &fileName, uint64_t largest) const {
  if (leadToSameFile(fileName, getSource())) {
    VESK_LOG(Error, "Not writing the header to %s: that is the source itself", Util::maskSecrets(fileName).c_str());
    return false;
  }
  const TrackSet tracks = getValidTracks();
  // The tables alone show a header that is far too large, before it takes its memory.
  uint64_t tablesSize = 0;
  for (const size_t idx : tracks) tablesSize += packedTablesSize(track(idx).occupancy());
  if (tablesSize > largest) return false;
  const std::string header = packHeader(false, tracks, false, true);
  // The first check knew only the tables; this one counts the init data and all other members too.
  if (header.size() > largest) return false;
  const auto path = localPath(fileName);
  return path ? replaceFile(*path, header) : upload(fileName, header);
}

} // namespace KXSC
