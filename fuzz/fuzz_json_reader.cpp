// Fuzz target: any bytes given to the JSON text reader end in a Value or a message, and a Value
// written back reads back to the same Value. The argument reader (byte arrays packed) and the
// front doors' check agree with it on every text, and so does where a value coming in pieces ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brightwake/json/reader.h"
#include "brightwake/json/value_extent.h"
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
  // The front doors' check (noting repeated keys as it walks) accepts and refuses as the parse does;
  // where it accepts, a value skipped by its brackets alone ends where the grammar's skip ends it.
  bw::json::TextReader noting(text);
  bool repeated = false;
  const bool checked = noting.drop_value_noting_repeated_keys(repeated) && noting.finish();
  if (checked != parsed.ok() || (!checked && noting.error_text() != parsed.error())) std::abort();
  if (checked) {
    bw::json::TextReader walked(text);
    bw::json::TextReader by_brackets(text);
    by_brackets.take_text_as_checked();
    if (!walked.skip_value() || !by_brackets.skip_value() || walked.position() != by_brackets.position()) std::abort();
    // The value come in pieces (of a size the first byte picks) ends there too.
    const std::size_t start = text.find_first_not_of(" \t\n\r");
    const std::size_t piece = 1 + data[0] % 61u;
    bw::json::ValueExtent extent;
    extent.start(start);
    std::size_t found = 0;
    for (std::size_t end = std::min(size, start + piece);; end = std::min(size, end + piece)) {
      found = extent.scan(text.data(), end, end == size);
      if (found != 0 || end == size) break;
    }
    if (found != walked.position()) std::abort();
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
