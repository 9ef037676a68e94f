// Rows of the export document's "Values" table.
#include "brightwake/core/session/value_registry_export.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

// Converts one value registry row from JSON into a table row of eleven text cells, whose meaning
// rests on their position alone. Absent or unexpected members become fallback text instead of
// errors, so a row is always produced.
const json::RecordSpec& ExportTableRow::json_record() {
  static const json::RecordSpec record_spec("ExportTableRow", {
                                                                  json::field("kind", &ExportTableRow::kind),
                                                                  json::field("cells", &ExportTableRow::cells),
                                                              });
  return record_spec;
}

namespace {

constexpr std::string_view kMissingStoredCount = "\u2013";  // EN DASH
constexpr double kBytesPerUnit = 1024.0;

// Null, arrays and objects yield an empty text, the same as an absent member.
std::string text_of(const json::Value* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->as_string();
  if (value->is_number()) return json::to_compact(*value);
  if (value->is_bool()) return value->as_bool() ? "true" : "false";
  return {};
}

}  // namespace

std::string memory_size_text(const json::Value* bytes) {
  double b = 0;
  if (bytes == nullptr || !bytes->to_double(b) || !std::isfinite(b)) return "0 B";
  // Written as a negated comparison so that -0 is replaced too and cannot print with a minus sign.
  if (!(b > 0)) b = 0;  // negative values and -0 count as no bytes
  // Room for the widest finite double in fixed notation, unit included.
  char text[400];
  if (b < kBytesPerUnit) {
    std::snprintf(text, sizeof text, "%.0f B", round_half_away(b));
    return text;
  }
  static constexpr std::array<const char*, 3> kUnits = {"KB", "MB", "GB"};
  std::size_t unit = 0;
  b /= kBytesPerUnit;
  // Stops at the last unit however large the number: 1536 bytes give "1.5 KB", while 1024 to the
  // fourth power gives "1024.0 GB".
  while (b >= kBytesPerUnit && unit + 1 < kUnits.size()) {
    b /= kBytesPerUnit;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", b, kUnits[unit]);
  return text;
}

ExportTableRow value_registry_export_row(const json::Value& row) {
  ExportTableRow out;
  out.cells.reserve(11);
  // The order of these names is the column order of the first seven cells; the four cells pushed
  // after them complete the reserved eleven.
  for (const char* member : {"logCount", "key", "displayName", "units", "storage", "derived", "points"}) {
    out.cells.push_back(text_of(row.find(member)));
  }
  const json::Value* stored = row.find("storedCount");
  // Absent and null both show the dash, whereas a stored count of zero is printed as "0".
  out.cells.push_back(stored != nullptr && !stored->is_null() ? text_of(stored) : std::string(kMissingStoredCount));
  out.cells.push_back(memory_size_text(row.find("memoryBytes")));
  out.cells.push_back(text_of(row.find("pointMode")));
  const json::Value* defined = row.find("defined");
  // Anything but a true boolean reads as "Default". Flags follow in array order, so a defined row
  // with flags a and b becomes "Defined, a, b".
  std::string status = defined != nullptr && defined->is_bool() && defined->as_bool() ? "Defined" : "Default";
  if (const json::Value* flags = row.find("flags"); flags != nullptr && flags->is_array()) {
    for (const json::Value& flag : flags->as_array()) status += ", " + text_of(&flag);
  }
  out.cells.push_back(std::move(status));
  return out;
}

}  // namespace bw::core
