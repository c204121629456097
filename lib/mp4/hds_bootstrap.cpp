/*
 * Reads, edits and prints the HDS bootstrap box and its segment and fragment run tables directly
 * in their payload bytes. Texts and lists vary in length, so an offset behind them is found by
 * walking from the front, and a change to an earlier text moves what follows. Offsets must
 * therefore be worked out anew after an edit. The list helpers of the base class serve the three
 * boxes; setters write the entry first where the count must not rise on failure.
 */
#include "mp4/hds_bootstrap.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "mp4/printout.h"

#include <utility>

namespace MP4 {
namespace {

// The count is a single byte, so the last entry that can be stored is number 254.
constexpr uint32_t kMaxListed = 255;

const char *updateText(bool update) { return update ? "Update" : "Replacement or new table"; }

} // namespace

// Replaces null by an empty text, so callers can use the result without a check.
const char *HdsBox::text(size_t offset) {
  const char *stored = getString(offset);
  return stored ? stored : "";
}

// Starts behind the count byte and never walks past the stored count, so the default number gives
// the end of the list. With a list at 4 that holds "ab" and "c", the offsets run 5, 8, 10.
size_t HdsBox::skipTexts(size_t list, size_t number) const {
  size_t offset = list + 1;
  for (size_t left = std::min<size_t>(number, getInt8(list)); left > 0; --left) offset = afterText(offset);
  return offset;
}

const char *HdsBox::listedText(size_t list, uint32_t number) {
  return number < getInt8(list) ? text(skipTexts(list, number)) : "";
}

// An entry below the count is replaced. Otherwise the new bytes go in at the end of the list,
// where each zero byte of the gap is one empty text: with a count of 1, storing number 3 inserts
// two zero bytes and then the text, and the count becomes 4. The count rises only once the
// insertion has succeeded.
void HdsBox::setListedText(size_t list, const std::string &text, uint32_t number) {
  const uint32_t count = getInt8(list);
  if (number < count) {
    setString(text, skipTexts(list, number));
  } else if (number < kMaxListed && splice(skipTexts(list), 0, std::string(number - count, '\0') + text + '\0')) {
    set(u8(list), number + 1);
  }
}

void HdsBox::printTexts(Printout &out, std::string_view name, size_t list) const {
  out.line(name, " (", getInt8(list), ")");
  size_t offset = list + 1;
  // The count may claim more texts than the payload holds, so the walk also stops at its end.
  for (size_t i = 0; i < getInt8(list) && offset < payloadSize(); ++i, offset = afterText(offset)) {
    out.lineAt(2, i, ": ", textAt(offset));
  }
}

size_t HdsBox::skipTables(size_t list, size_t number) const {
  return skipBoxes(list + 1, std::min<size_t>(number, getInt8(list))).index;
}

Box &HdsBox::listedTable(size_t list, uint32_t number) {
  // The result must not own its bytes: a caller's copy of it is a view that outlives the next lookup.
  thread_local const Box empty;
  return number < getInt8(list) ? getBox(skipTables(list, number)) : threadResult(empty);
}

// The count is read before the write and raised only if the write succeeds and the entry is new;
// replacing a table leaves it alone.
void HdsBox::setListedTable(size_t list, const Box &table, uint32_t number) {
  const uint32_t count = getInt8(list);
  if (number < kMaxListed && setListedBox(list + 1, count, table, number) && number >= count) set(u8(list), number + 1);
}

void HdsBox::printTables(Printout &out, std::string_view name, size_t list) const {
  out.line(name, " (", getInt8(list), ")").boxes(boxesFrom(list + 1, getInt8(list)), 2);
}

asrt_runtable ASRT::getSegmentRun(uint32_t number) const {
  if (number >= getSegmentRunEntryCount()) return {};
  return {getInt32(run(number)), getInt32(run(number) + 4)};
}

void ASRT::setSegmentRun(uint32_t firstSegment, uint32_t fragmentsPerSegment, uint32_t number) {
  // The number is widened before 1 is added, so the largest one cannot wrap to 0. Raising the
  // count afterwards moves no entry, because run() depends only on the quality list.
  if (!growTo(run(size_t{number} + 1))) return;
  if (number >= getSegmentRunEntryCount()) setSegmentRunEntryCount(number + 1);
  setInt32(firstSegment, run(number));
  setInt32(fragmentsPerSegment, run(number) + 4);
}

std::string ASRT::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[asrt] Segment Run Table");
  out.line("Version ", getVersion()).line(updateText(getUpdate()));
  printTexts(out, "QualityEntryTable", kQualities);
  out.line("SegmentRunEntryTable (", getSegmentRunEntryCount(), ")");
  const size_t first = run(0);
  for (size_t i = 0, held = entriesHeld(getSegmentRunEntryCount(), first, 8); i < held; ++i) {
    out.lineAt(2, i, ": First=", getInt32(first + 8 * i), ", FragmentsPerSegment=", getInt32(first + 8 * i + 4));
  }
  return out.str();
}

// A run takes 16 bytes, or 17 if its duration is 0, as a discontinuity byte then follows. If the
// bytes run out, the offset stays where it was.
std::optional<afrt_runtable> AFRT::readRun(size_t &offset) const {
  Util::ByteReader reader(payloadBytes(offset));
  afrt_runtable run{reader.u32(), reader.u64(), reader.u32()};
  if (run.duration == 0) run.discontinuity = reader.u8();
  if (!reader.ok()) return std::nullopt;
  offset += reader.position();
  return run;
}

bool AFRT::writeRun(size_t &offset, afrt_runtable run) {
  std::string bytes;
  Util::appendBigEndian(bytes, run.firstFragment, 4);
  Util::appendBigEndian(bytes, run.firstTimestamp, 8);
  Util::appendBigEndian(bytes, run.duration, 4);
  if (run.duration == 0) Util::appendBigEndian(bytes, run.discontinuity, 1);
  // The exchange hands the old offset to the write and moves the caller's past the run, even if
  // the write fails.
  return overwrite(std::exchange(offset, offset + bytes.size()), bytes);
}

// Runs differ in length, so number n is reached by reading those before it. If one is cut short,
// the walk stops there, the last read fails in the same place and the result is zero.
afrt_runtable AFRT::getFragmentRun(uint32_t number) const {
  if (number >= getFragmentRunCount()) return {};
  size_t offset = runCount().end();
  while (number > 0 && readRun(offset)) --number;
  return readRun(offset).value_or(afrt_runtable{});
}

void AFRT::setFragmentRun(afrt_runtable run, uint32_t number) {
  const uint32_t count = getFragmentRunCount();
  size_t offset = runCount().end();
  // Steps over stored runs and writes placeholders for missing ones. Their duration of 1 keeps
  // them at 16 bytes, without a discontinuity byte. With a count of 1, storing number 3 reads run
  // 0, writes placeholders 1 and 2, then the run, and the count becomes 4. A failure on the way
  // leaves the count as it was.
  for (uint32_t i = 0; i < number; ++i) {
    const bool stored = i < count && readRun(offset);
    if (!stored && !writeRun(offset, {.duration = 1})) return;
  }
  if (writeRun(offset, run) && number >= count) setFragmentRunCount(number + 1);
}

std::string AFRT::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[afrt] Fragment Run Table");
  out.line("Version ", getVersion()).line(updateText(getUpdate())).line("Timescale ", getTimeScale());
  printTexts(out, "QualitySegmentUrlModifiers", kQualities);
  const uint32_t count = getFragmentRunCount();
  out.line("FragmentRunEntryTable (", count, ")");

  // A timescale of 0 prints as 0 seconds instead of dividing by it.
  const auto seconds = [&](uint64_t ticks) { return getTimeScale() ? static_cast<double>(ticks) / getTimeScale() : 0; };
  size_t offset = runCount().end();
  for (uint32_t i = 0; i < count; ++i) {
    const auto run = readRun(offset);
    if (!run) break;
    out.lineAt(2, i, ": ", run->firstFragment, " is at ", seconds(run->firstTimestamp), "s, ",
               run->duration ? Printout::join(seconds(run->duration), "s per fragment.")
                             : Printout::join("discontinuity type ", run->discontinuity));
  }
  return out.str();
}

ABST::ABST() {
  growTo(segmentTables());
  setLive(true);
  setTimeScale(1000);
}

std::string ABST::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[abst] Bootstrap Info");
  out.line("Version ", getVersion())
      .line("BootstrapinfoVersion ", getBootstrapinfoVersion())
      .line("Profile ", getProfile())
      .line(getLive() ? "Live" : "Recorded")
      .line(updateText(getUpdate()))
      .line("Timescale ", getTimeScale())
      .line("CurrMediaTime ", getCurrentMediaTime())
      .line("SmpteTimeCodeOffset ", getSmpteTimeCodeOffset())
      .line("MovieIdentifier ", textAt(kMovieIdentifier));
  // From here on the offsets depend on the lengths of the texts and lists before them.
  printTexts(out, "ServerEntryTable", servers());
  printTexts(out, "QualityEntryTable", qualities());
  out.line("DrmData ", textAt(drmData())).line("MetaData ", textAt(metaData()));
  printTables(out, "SegmentRunTableEntries", segmentTables());
  printTables(out, "FragmentRunTableEntries", fragmentTables());
  return out.str();
}

} // namespace MP4
