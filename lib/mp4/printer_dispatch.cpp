// Which class prints a box: the one place that chooses a class by a box's type.
#include "base/log.h"
#include "mp4/boxes.h"
#include "mp4/printout.h"

#include <span>

namespace MP4 {
namespace {

/// Far more than any real file has, and little enough for a thread's stack.
constexpr unsigned kMaxDepth = 32;

struct Printer {
  std::string_view type;
  // A plain function pointer, so that the tables can be compile-time constants.
  std::string (*print)(const Box &box, uint32_t indent);
  const char *announcement = nullptr;
};

// A class that gets a table entry needs a `toPrettyString` of its own. If it inherited the one of
// `Box`, the call would look up the same entry again and go round until the depth limit.
template <class T>
std::string printAs(const Box &box, uint32_t indent) {
  return box.as<T>().toPrettyString(indent);
}

// Takes the key from the class itself. A type that borrows another type's class, as "enca" does
// with `MP4A`, needs its entry spelled out.
template <class T>
constexpr Printer of{T::kType, printAs<T>};
// The same for boxes told apart by their UUID; these entries belong in `kExtendedPrinters`, which
// is searched with `getUUID()`.
template <class T>
constexpr Printer extended{T::kExtendedType, printAs<T>};

// clang-format off
constexpr Printer kPrinters[] = {
    of<AAC>,  of<ABST>, of<AFRA>, of<AFRT>, of<ASRT>, of<AV01>, of<AV1C>, of<AVC1>, of<AVCC>, of<BTRT>,
    of<CO64>, of<CTTS>, of<DAC3>, of<DINF>, of<DOPS>, of<DREF>, of<EDTS>, of<ELST>, of<ESDS>, of<FIEL>,
    of<FRMA>, of<FTYP>, of<GMHD>, of<H264>, of<HDLR>, of<HEV1>, of<HMHD>, of<HVCC>, of<IODS>, of<MDHD>,
    of<MDIA>, of<MEHD>, of<META>, of<MFHD>, of<MFRA>, of<MFRO>, of<MINF>, of<MOOF>, of<MOOV>, of<MP4A>,
    of<MVEX>, of<MVHD>, of<NMHD>, of<Opus>, of<PASP>, of<PSSH>, of<SAIO>, of<SAIZ>, of<SCHI>, of<SCHM>,
    of<SDTP>, of<SENC>, of<SIDX>, of<SINF>, of<SMHD>, of<STBL>, of<STCO>, of<STSC>, of<STSD>, of<STSS>,
    of<STSZ>, of<STTS>, of<STYP>, of<TENC>, of<TFDT>, of<TFHD>, of<TFRA>, of<TKHD>, of<TRAF>, of<TRAK>,
    of<TREF>, of<TREX>, of<TRUN>, of<UDTA>, of<URL>,  of<URN>,  of<UUID>, of<VMHD>, of<VP08>, of<VP09>,
    of<VPCC>, of<WAVE>,
    {"ac-3", printAs<MP4A>}, {"enca", printAs<MP4A>}, {"encv", printAs<AVC1>}, {"hvc1", printAs<HEV1>},
    {TX3G::kType, printAs<TX3G>, "TX3G box found!"},
    {FontTableBox::kType, printAs<FontTableBox>, "FTAB box found!"},
};
// clang-format on

constexpr Printer kExtendedPrinters[] = {extended<UUID_TrackFragmentReference>, extended<UUID_SampleEncryption>,
                                         extended<UUID_TrackEncryption>, extended<UUID_ProtectionSystemSpecificHeader>,
                                         extended<UUID_TFXD>};

// A linear search in which the first match wins. The result points into the table, not into the
// span, so it stays valid after the call; it is null if there is no match.
const Printer *findPrinter(std::span<const Printer> printers, std::string_view type) {
  const auto found = std::ranges::find(printers, type, &Printer::type);
  return found == printers.end() ? nullptr : &*found;
}

/// Counts the printouts that are under way on this thread.
class Nesting {
public:
  Nesting() { ++depth_; }
  ~Nesting() { --depth_; }
  // The calling printout is counted already, so the 32nd level still prints and the 33rd is
  // refused.
  bool tooDeep() const { return depth_ > kMaxDepth; }

private:
  // One counter per thread, so printouts on different threads do not use up each other's depth.
  static inline thread_local unsigned depth_ = 0;
};

} // namespace

// Container classes print their children through this function, so it is re-entered once per
// level. An unknown type returns before the counting starts, since its contents are not printed.
std::string Box::toPrettyString(uint32_t indent) const {
  const Printer *printer = findPrinter(kPrinters, getType());
  if (!printer) {
    VESK_LOG(Info, "no code found: 0x%s", hexBytes(getType()).c_str());
    return Printout(*this, indent, "Unimplemented pretty-printing for box " + getType()).str();
  }
  // Must live until the printer returns: the destructor lowers the count again, on an exception
  // too.
  const Nesting nesting;
  if (nesting.tooDeep()) return Printout(*this, indent, "Too deeply nested box " + getType()).str();
  if (printer->announcement) VESK_LOG(Info, "%s", printer->announcement);
  return printer->print(*this, indent);
}

// Second stage for boxes of type "uuid", reached through their entry in `kPrinters`. It calls the
// printer directly, so such a box counts as one level, not two.
std::string UUID::toPrettyString(uint32_t indent) const {
  if (const Printer *printer = findPrinter(kExtendedPrinters, getUUID())) return printer->print(*this, indent);
  return Printout(*this, indent, "[uuid] Extension box")
      .field("UUID", getUUID())
      .line("Unknown UUID - ignoring contents.")
      .str();
}

} // namespace MP4
