/*
 * Reads and writes the entries of the "afra" box in place, with field widths that follow its ID
 * and offset switches. One eachField per entry type fixes the order and width of the fields, and a
 * reading or writing visitor is passed in, so both directions share one layout. The global table
 * starts where the local entries end by their count, so that count must be final before global
 * entries are written.
 */
#include "mp4/hds_random_access.h"

#include "mp4/printout.h"

#include <utility>

namespace MP4 {

// Each call of next() moves on by the given size, so the order of these lines is the layout. An
// entry takes 12 bytes, or 16 with long offsets.
void AFRA::eachField(afraentry &entry, uint32_t number, auto visit) const {
  FieldSequence next(local(number));
  visit(next(8), entry.time);
  visit(next(offsetSize()), entry.offset);
}

// Takes 20 bytes with short IDs and offsets, and 32 with both long.
void AFRA::eachField(globalafraentry &entry, uint32_t number, auto visit) const {
  FieldSequence next(global(number));
  visit(next(8), entry.time);
  visit(next(idSize()), entry.segment);
  visit(next(idSize()), entry.fragment);
  visit(next(offsetSize()), entry.afraOffset);
  visit(next(offsetSize()), entry.offsetFromAfra);
}

afraentry AFRA::getEntry(uint32_t number) {
  growTo(local(size_t{number} + 1));
  // The const cast picks the overload that only reads; without it this method would call itself
  // forever.
  return std::as_const(*this).getEntry(number);
}

afraentry AFRA::getEntry(uint32_t number) const {
  afraentry entry;
  eachField(entry, number, fieldReader());
  return entry;
}

void AFRA::setEntry(afraentry entry, uint32_t number) {
  if (!growTo(local(size_t{number} + 1))) return;
  eachField(entry, number, fieldWriter());
  // Raising the count moves the place of the global table: with short offsets, going from 2 to 3
  // entries shifts it from 37 to 49.
  if (number >= getEntryCount()) setEntryCount(number + 1);
}

globalafraentry AFRA::getGlobalEntry(uint32_t number) {
  // A count of local entries that the box does not hold must not make it grow.
  if (globalCount().offset <= payloadSize()) growTo(global(size_t{number} + 1));
  return std::as_const(*this).getGlobalEntry(number);
}

globalafraentry AFRA::getGlobalEntry(uint32_t number) const {
  globalafraentry entry;
  eachField(entry, number, fieldReader());
  return entry;
}

void AFRA::setGlobalEntry(globalafraentry entry, uint32_t number) {
  if (!growTo(global(size_t{number} + 1))) return;
  eachField(entry, number, fieldWriter());
  // Reads the stored count directly, since getGlobalEntryCount() also depends on the GlobalEntries
  // switch.
  if (number >= get<uint32_t>(globalCount())) set(globalCount(), number + 1);
}

std::string AFRA::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[afra] Fragment Random Access");
  out.line("Version ", getVersion())
      .line("Flags ", getFlags())
      .line("Long IDs ", getLongIDs())
      .line("Long Offsets ", getLongOffsets())
      .line("Global Entries ", getGlobalEntries())
      .line("TimeScale ", getTimeScale())
      .line("Entries (", getEntryCount(), ")");
  // The difference of two neighbouring offsets gives the entry size under the current switches.
  for (uint32_t i = 0; i < entriesHeld(getEntryCount(), local(0), local(1) - local(0)); ++i) {
    out.line(i, ": Time ", getEntry(i).time, ", Offset ", getEntry(i).offset);
  }
  if (getGlobalEntries()) out.line("Global Entries (", getGlobalEntryCount(), ")");
  for (uint32_t i = 0; i < entriesHeld(getGlobalEntryCount(), global(0), global(1) - global(0)); ++i) {
    const globalafraentry entry = getGlobalEntry(i);
    out.line(i, ": T ", entry.time, ", S", entry.segment, "F", entry.fragment, ", ", entry.afraOffset, "/",
             entry.offsetFromAfra);
  }
  return out.str();
}

} // namespace MP4
