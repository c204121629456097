// Any text is read without harm, and what the writer makes of it reads the same from a buffer and from a stream.
#include "base/json.h"

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const char *data, size_t size) {
  JSON::Value value;
  if (value.fromString(data, size) > size) std::abort();
  value.toPrettyString();
  std::istringstream input(std::string(data, size));
  JSON::Value().fromStream(input);

  std::istringstream written(value.toString());
  JSON::Value again;
  if (again.fromString(written.str()) != written.str().size() || again != JSON::Value(written)) std::abort();
  return 0;
}
