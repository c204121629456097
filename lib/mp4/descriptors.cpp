/*
 * Reads, writes and prints the nested descriptors of an MPEG-4 elementary stream, each made of a
 * tag, a size of variable length and a body. Descriptor::body decodes the size and cuts the body
 * to the bytes at hand, and the derived classes pick their fields out of it. The stream descriptor
 * leads to the decoder config and that one to the decoder specific info, each found behind the
 * fields of the one before. Printing follows the same nesting through printNested, one indent
 * deeper at each step.
 */
#include "mp4/descriptors.h"

#include "base/byte_reader.h"
#include "base/log.h"
#include "mp4/printout.h"

namespace MP4 {
namespace {

constexpr size_t kMaxSizeBytes = 4;
constexpr uint8_t kMoreSizeBytes = 0x80;
// Object type 1, stream type 1, buffer size 3, and two bitrates of 4 bytes each; nested
// descriptors start behind them.
constexpr size_t kDecoderConfigFields = 13;

// Writes 7 bits per byte, highest first, with the top bit set on all but the last byte: 200
// becomes 0x81 0x48. At most 4 bytes are written, which covers sizes below 2^28.
std::string sizeField(size_t size) {
  std::string field(1, static_cast<char>(size & 0x7F));
  while ((size >>= 7) && field.size() < kMaxSizeBytes) field.insert(0, 1, static_cast<char>(size | kMoreSizeBytes));
  return field;
}

// The count is clamped because substr throws when it starts past the end.
std::string_view after(std::string_view bytes, size_t count) { return bytes.substr(std::min(count, bytes.size())); }

struct StreamFields {
  uint16_t id = 0;
  uint8_t priority = 0;
  std::optional<uint16_t> dependsOn;
  std::optional<std::string_view> url;
  std::optional<uint16_t> clockReference;
  std::string_view nested;
};

StreamFields readStreamFields(std::string_view body) {
  Util::ByteReader reader(body);
  StreamFields fields;
  fields.id = reader.u16();
  const uint8_t flags = reader.u8();
  fields.priority = flags & 0x1F;
  // The optional fields have no tags of their own, so they must be read in this order. Flags of
  // 0x85 mean priority 5 and a dependency, with neither URL nor clock reference.
  if (flags & 0x80) fields.dependsOn = reader.u16();
  if (flags & 0x40) fields.url = reader.text(reader.u8());
  if (flags & 0x20) fields.clockReference = reader.u16();
  // If the bytes ran out, `nested` stays empty and getDecoderConfig returns an empty descriptor.
  if (reader.ok()) fields.nested = Util::asText(reader.rest());
  return fields;
}

Printout printTitle(const Descriptor &descriptor, uint32_t indent, std::string_view name) {
  return Printout(indent).lineAt(0, "[", descriptor.getTag(), "] ", name, " (", descriptor.getDataSize(), ")");
}

std::string objectTypeName(uint8_t type) {
  if (type == DCDescriptor::Aac) return "AAC (0x40)";
  return type == DCDescriptor::Mpeg2Audio ? "MP3 (0x69)" : Printout::join("Unknown (", type, ")");
}

std::string streamTypeName(int type) {
  return Printout::join(type == 4 ? "Video" : type == 5 ? "Audio" : "Unknown", " (", type, ")");
}

} // namespace

// An owned descriptor copies the bytes; otherwise only the view is kept, and the caller's bytes
// must outlive it.
Descriptor::Descriptor(const char *data, size_t length, bool owned) : owned_(owned), view_(data, length) {
  if (owned) storage_ = view_;
}

std::string Descriptor::encode(uint8_t tag, std::string_view body) {
  return (static_cast<char>(tag) + sizeField(body.size())).append(body);
}

void Descriptor::setTag(char tag) {
  if (!bytes().empty()) *const_cast<char *>(bytes().data()) = tag;
}

std::string_view Descriptor::body() const {
  Util::ByteReader reader(after(bytes(), 1));
  size_t size = 0;
  // Starting with the continuation bit set forces the first read. The loop ends at a byte without
  // that bit or after 4 bytes; 0x81 0x48 gives 1 << 7 | 72 = 200.
  for (uint8_t byte = kMoreSizeBytes; (byte & kMoreSizeBytes) && reader.position() < kMaxSizeBytes;) {
    byte = reader.u8();
    size = size << 7 | (byte & 0x7F);
  }
  // A size larger than what is left yields the shorter body that is there.
  return Util::asText(reader.rest()).substr(0, size);
}

size_t Descriptor::getFullSize() const { return 1 + sizeField(getDataSize()).size() + getDataSize(); }

void Descriptor::resize(size_t bodySize) {
  const std::string field = sizeField(bodySize);
  const size_t total = 1 + field.size() + bodySize;
  // Only grows, and refuses a body of 2^28 bytes or more, whose size would not fit into 4 bytes of
  // 7 bits.
  if (!owned_ || storage_.size() >= total || bodySize >> 7 * kMaxSizeBytes) return;
  storage_.resize(total);
  storage_.replace(1, field.size(), field);
}

std::string Descriptor::toPrettyString(uint32_t indent) const {
  return printTitle(*this, indent, "Unimplemented descriptor").str();
}

template <class Detailed>
std::string Descriptor::printNested(std::string_view nested, Tag detailed, uint32_t indent) {
  std::string text;
  // The shortest descriptor is a tag and a size byte; a single byte left over is ignored.
  while (nested.size() >= 2) {
    const Descriptor first(nested.data(), nested.size());
    text += first.getTag() == detailed ? Detailed(nested.data(), nested.size()).toPrettyString(indent)
                                       : first.toPrettyString(indent);
    // Steps to the end of the first body by address, which also covers size fields with padding:
    // 05 80 02 AA BB is 5 bytes long. This relies on `first` viewing the same memory as `nested`.
    nested.remove_prefix(first.body().data() + first.body().size() - nested.data());
  }
  return text;
}

std::string DSDescriptor::toPrettyString(uint32_t indent) const {
  return printTitle(*this, indent, "Decoder Specific Info").line(hexBytes(body(), " ")).str();
}

std::string DCDescriptor::getCodec() const {
  if (isAAC()) return "AAC";
  return objectType() == Mpeg2Audio || objectType() == Mpeg1Audio ? "MP3" : "UNKNOWN";
}

DSDescriptor DCDescriptor::getSpecific() const {
  // With nothing nested, this is the tag of the descriptor that follows.
  const auto next = after(bytes(), body().data() - bytes().data() + kDecoderConfigFields);
  if (next.empty()) return {nullptr, 0};
  if (next[0] != DecoderSpecific) {
    VESK_LOG(Fail, "Expected DSDescriptor (5), but found %d!", static_cast<uint8_t>(next[0]));
    return {nullptr, 0};
  }
  // Taken from the body, so it ends with this descriptor, even if the tag checked above belongs to
  // the one that follows.
  const auto nested = after(body(), kDecoderConfigFields);
  return {nested.data(), nested.size()};
}

std::string DCDescriptor::toPrettyString(uint32_t indent) const {
  // Skips the object type, which objectType() supplies below.
  Util::ByteReader reader(after(body(), 1));
  const uint8_t stream = reader.u8();
  const uint32_t bufferSize = reader.u24();
  const uint32_t maxBitrate = reader.u32();
  const uint32_t averageBitrate = reader.u32();
  return printTitle(*this, indent, "DecoderConfig Descriptor")
      .field("Object type", objectTypeName(objectType()))
      .field("Stream type", streamTypeName(stream >> 2))
      .field("Upstream", stream >> 1 & 1)
      .field("Buffer size", bufferSize)
      .field("Max bps", maxBitrate)
      .field("Avg bps", averageBitrate)
      .add(printNested<DSDescriptor>(after(body(), kDecoderConfigFields), DecoderSpecific, indent + 1))
      .str();
}

DCDescriptor ESDescriptor::getDecoderConfig() const {
  const auto nested = readStreamFields(body()).nested;
  return {nested.data(), nested.size()};
}

std::string ESDescriptor::toPrettyString(uint32_t indent) const {
  const StreamFields fields = readStreamFields(body());
  Printout out = printTitle(*this, indent, "ES Descriptor");
  out.field("ES_ID", fields.id).field("Priority", fields.priority);
  if (fields.dependsOn) out.field("Depends on ES_ID", *fields.dependsOn);
  if (fields.url) out.field("URL", *fields.url);
  if (fields.clockReference) out.field("OCR ES_ID", *fields.clockReference);
  return out.add(printNested<DCDescriptor>(fields.nested, DecoderConfig, indent + 1)).str();
}

} // namespace MP4
