// Pages as the server driver or a stream controller would publish them, for tests that link libvesk.
#pragma once

#include "base/json.h"
#include "ipc/rel_acc_x.h"
#include "ipc/shared_memory.h"

#include <vector>

namespace Testing {

/// A ready table with a record for each JSON object, whose members are the fields: integers, texts, raw strings, and
/// objects in packed form. The page goes with the handle.
[[nodiscard]] inline IPC::sharedPage publishRecords(const std::string &pageName,
                                                    const std::vector<JSON::Value> &records) {
  using namespace Util::FieldType;
  constexpr uint32_t kRoom = 4096;
  IPC::sharedPage page;
  page.prepare(pageName, kRoom * (1 + records.size() * records.front().size()));
  Util::RelAccX table(page.mapped, false);
  for (const auto &[name, value] : records.front().members()) {
    const uint8_t type = value.isInt() ? Int64 : value.isObject() ? Packed : value.type() == JSON::T_RAW ? Raw : String;
    table.addField(name, type, value.isInt() ? 0 : kRoom);
  }
  table.setRCount(records.size());
  for (const JSON::Value &record : records) {
    for (const auto &[name, value] : record.members()) {
      Util::FieldAccX field = table.getFieldAccX(name);
      if (value.isInt()) field.set(value.asInt(), table.getEndPos());
      if (!value.isInt()) field.set(value.isObject() ? value.toPacked() : value.asString(), table.getEndPos());
    }
    table.addRecords(1);
  }
  table.setReady();
  page.publish();
  return page;
}

/// The same from the text of a JSON array.
[[nodiscard]] inline IPC::sharedPage publishTable(const std::string &pageName, const std::string &records) {
  const JSON::Value list = JSON::fromString(records);
  return publishRecords(pageName, {list.elements().begin(), list.elements().end()});
}

/// A page for `Util::KXSCShmReader`, from the text of a JSON object.
[[nodiscard]] inline IPC::sharedPage publishObject(const std::string &pageName, const std::string &object) {
  return publishTable(pageName, R"([{"kxsc_data":)" + object + "}]");
}

} // namespace Testing
