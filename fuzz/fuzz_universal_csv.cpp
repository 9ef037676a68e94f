// Fuzz target: arbitrary bytes through the universal CSV table detection, tokenizer, inspection and
// import, and the same bytes as typed value entry, coordinate and number texts: each ends in a value or
// a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/imports/universal_csv/csv_inspection.h"
#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/core/imports/universal_csv/csv_time.h"
#include "brightwake/core/value_entry/coordinate_entry.h"
#include "brightwake/core/value_entry/event_entry.h"
#include "brightwake/core/value_entry/number_entry.h"
#include "brightwake/json/value.h"

namespace {

// Puts one input through the CSV code in three ways: whole as a file, split into a delimiter byte
// and a text, and, when short, as typed text. Most parse results are dropped, because reaching the
// end without a crash is the test for them. std::abort marks the promises that are checked by
// value: a start row inside the table, a string state in the inspection, and a validity answer for
// typed text.
constexpr const char* kKinds[] = {"decimal", "integer", "angle", "number-list", "clock", "duration",
                                  "offset", "latitude", "longitude", "coordinates"};

void enter_values(std::string_view text) {
  (void)bw::core::parse_number_text(text);
  (void)bw::core::parse_coordinate_text(text, true);
  (void)bw::core::parse_coordinate_text(text, false);
  for (const char* kind : kKinds) {
    bw::json::Object descriptor;
    descriptor.insert("kind", kind);
    // The length alone picks the setting: a 4-byte text is entered as optional, a 5-byte one as
    // required.
    descriptor.insert("optional", text.size() % 2 == 0);
    bw::json::Object request;
    request.insert("descriptor", std::move(descriptor));
    request.insert("text", std::string(text));
    const bw::json::Value response = bw::core::parse_event_entry(bw::json::Value(std::move(request)));
    // Refused text must be answered too, so only the presence of the member is checked, not its
    // value.
    if (response.find("valid") == nullptr) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto table = bw::core::detect_csv_table(bytes);
  if (table.ok()) {
    // An accepted table without rows also stops here, since 0 >= 0.
    if (table->startRow >= table->rows.size()) std::abort();
    bw::json::Object field_mapping;
    // Both indexes stay fixed whatever the row's width, so a row of one cell tests the second
    // index past its end.
    field_mapping.insert("columns", bw::json::Array{bw::json::Value(std::uint64_t{0}), bw::json::Value(std::uint64_t{1})});
    for (const char* format : {"dms", "nmea", "degrees-hemisphere", "wkt-lat", "components", "gps-week-seconds", "hhmmss"}) {
      field_mapping.insert("format", format);
      const bw::json::Value field(field_mapping);
      for (const auto& row : table->rows) {
        (void)bw::core::parse_csv_angle_field(field, row);
        (void)bw::core::parse_csv_time_field(field, row, 1'714'521'600'000);
      }
    }
  }
  // Runs even when detection refused the bytes, so a refusal must still carry a string state.
  const bw::json::Value inspection = bw::core::inspect_universal_csv(bytes, 1'714'521'600'000);
  const bw::json::Value* state = inspection.find("state");
  if (state == nullptr || !state->is_string()) std::abort();
  if (state->as_string() == "ready") {
    // A ready inspection has imported the whole file under its proposal; so must the provider.
    auto log = bw::core::import_universal_csv(bytes, "fuzz.csv", 1'714'521'600'000, std::nullopt, std::nullopt);
    if (!log.ok()) std::abort();
  }
  // Reading data[0] needs at least one byte. The input ";a;b" tokenizes "a;b" at ";", and a zero
  // byte still makes a delimiter of length one.
  if (size > 0) {
    const std::string delimiter(1, static_cast<char>(data[0]));
    auto text = bw::core::decode_csv_text(bytes.subspan(1));
    if (text.ok()) (void)bw::core::tokenize_csv(*text, delimiter);
  }
  if (size <= 256) enter_values(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
