#include "connector/server_pages.h"

#include "base/timing.h"
#include "ipc/page_names.h"
#include "ipc/rel_acc_x.h"
#include "ipc/shared_memory.h"

namespace Util {

namespace {

using namespace FieldType;

constexpr uint64_t kGlobalConfigSize = 4096;
/// Room for the header and the field list of a table with one field.
constexpr uint64_t kTableOverhead = 100;

constexpr struct Setting {
  const char *name;
  uint8_t type;
  uint64_t preset = 0;
} kSettings[] = {
    {"defaultStream", String128},
    {"systemBoot", UInt64},
    {"sessionViewerMode", UInt64, 14},
    {"sessionInputMode", UInt64, 15},
    {"sessionOutputMode", UInt64, 15},
    {"sessionUnspecifiedMode", UInt64, 0},
    {"sessionStreamInfoMode", UInt64, 1},
    {"tknMode", UInt64, 15},
    {"udpApi", String128},
    {"iid", String64},
    {"hrn", String128},
    {"weight_ttff", UInt16, 20},
    {"weight_latency", UInt16, 20},
    {"weight_abr", UInt16, 20},
    {"weight_bw", UInt16, 20},
    {"weight_control", UInt16, 20},
    {"weight_stability", UInt16, 20},
    {"weight_cpu_server", UInt16, 20},
    {"weight_permissibility", UInt16, 20},
    {"weight_cpu_viewer_batt", UInt16, 20},
    {"weight_cpu_viewer_pwrd", UInt16, 20},
    {"weight_recovery", UInt16, 20},
};

/// Publishes a table of one record once `fill` has added its fields and values.
template <typename Fill>
bool publishRecord(const std::string &pageName, uint64_t size, Fill fill) {
  IPC::sharedPage page;
  if (!page.prepare(pageName, size)) return false;
  RelAccX table(page.mapped, false);
  fill(table);
  table.setRCount(1);
  table.addRecords(1);
  table.setReady();
  page.publish();
  page.master = false;
  return true;
}

} // namespace

bool publishGlobalConfig(const JSON::Value &settings) {
  JSON::Value values = settings;
  if (!values.isMember("systemBoot")) values["systemBoot"] = unixMS() - bootMS();
  return publishRecord(IPC::PageName::globalConfig, kGlobalConfigSize, [&](RelAccX &table) {
    for (const Setting &setting : kSettings) table.addField(setting.name, setting.type);
    for (const Setting &setting : kSettings) {
      const JSON::Value &given = values[setting.name];
      if (table.getFieldData(setting.name).isInteger())
        table.setInt(setting.name, given.isNull() ? setting.preset : given.asInt());
      else
        table.setString(setting.name, given.asString());
    }
  });
}

bool publishPacked(const std::string &pageName, const JSON::Value &value) {
  const std::string packed = value.toPacked();
  return publishRecord(pageName, packed.size() + kTableOverhead, [&](RelAccX &table) {
    table.addField("kxsc_data", Packed, static_cast<uint32_t>(packed.size()));
    packed.copy(table.getPointer("kxsc_data"), packed.size());
  });
}

} // namespace Util
