/*
 * Finds the first record in the shared page whose protocol list holds the scheme, and hands out
 * its texts as strings of its own, so the result outlives the mapping.
 */
#include "connector/writer_list.h"

#include "connector/name_list.h"
#include "ipc/page_names.h"
#include "ipc/shared_memory.h"

namespace Util {

std::optional<WriterProgram> findWriterProgram(std::string_view scheme) {
  constexpr size_t kSchemeListSize = 256;
  const IPC::sharedPage page(IPC::PageName::externalWriters, 0, false, false);
  const RelAccX table(page.mapped, false);
  // Readiness is asked again before each record; a table that stops being ready ends the search as
  // if nothing matched.
  for (uint64_t record = 0; table.isReady() && record < table.getEndPos(); ++record) {
    if (!std::ranges::count(readNameList(table, "protocols", record, kSchemeListSize), scheme)) continue;
    const auto text = [&](std::string_view field) { return std::string(table.getString(field, record).c_str()); };
    return WriterProgram{text("name"), text("cmdline")};
  }
  return std::nullopt;
}

} // namespace Util
