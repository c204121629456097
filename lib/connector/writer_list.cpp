#include "connector/writer_list.h"

#include "base/byte_reader.h"
#include "ipc/page_names.h"
#include "ipc/rel_acc_x.h"
#include "ipc/shared_memory.h"

namespace Util {

namespace {

constexpr size_t kSchemeListSize = 256;

bool listsScheme(std::string_view area, std::string_view scheme) {
  ByteReader list(area.substr(0, kSchemeListSize));
  while (const uint64_t length = list.littleEndian(sizeof(uint32_t)).value_or(0)) {
    const auto listed = list.text(length);
    if (!listed || listed == scheme) return listed.has_value();
  }
  return false;
}

} // namespace

std::optional<WriterProgram> findWriterProgram(std::string_view scheme) {
  const IPC::sharedPage page(IPC::PageName::externalWriters, 0, false, false);
  const RelAccX table(page.mapped, false);
  const RelAccX::Field schemes = table.getFieldData("protocols");
  for (uint64_t record = 0; table.isReady() && record < table.getEndPos(); ++record) {
    if (!listsScheme(IPC::loadBytes(table.getPointer(schemes, record), schemes.size), scheme)) continue;
    const auto text = [&](std::string_view field) { return std::string(table.getString(field, record).c_str()); };
    return WriterProgram{text("name"), text("cmdline")};
  }
  return std::nullopt;
}

} // namespace Util
