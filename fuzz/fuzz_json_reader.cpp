// Fuzz target: any bytes given to the JSON text reader end in a Value or a message, and a Value
// written back reads back to the same Value. The argument reader (byte arrays packed) agrees with
// it on every text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = bw::json::parse(text);
  auto packed = bw::json::parse_arguments(text);
  if (packed.ok() != parsed.ok()) std::abort();
  if (!packed.ok() && packed.error() != parsed.error()) std::abort();
  if (packed.ok() && (!(*packed == *parsed) || bw::json::to_compact(*packed) != bw::json::to_compact(*parsed))) {
    std::abort();
  }
  if (!parsed.ok()) {
    if (parsed.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  const std::string compact = bw::json::to_compact(*parsed);
  auto again = bw::json::parse(compact);
  if (!again.ok() || !(*again == *parsed)) std::abort();
  auto pretty = bw::json::parse(bw::json::to_pretty(*parsed));
  if (!pretty.ok() || !(*pretty == *parsed)) std::abort();
  return 0;
}
