// VTK device events: named, typed fields with their source and units, per-kind sequence numbers,
// integer codebooks for opaque codes, and the alignment of events onto rows of change series.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/vtk/vtk_log.h"
#include "brightwake/core/imports/vtk/vtk_record.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// A plain number, stored as a float.
struct VtkNumber {
  double value = 0;
};
// Unix seconds, stored as an offset from the time origin. A 64-bit record field keeps all its bits.
struct VtkSeconds {
  std::uint64_t value = 0;
};
// 1e-7 degree, stored as an offset from the coordinate origin.
struct VtkE7Coordinate {
  std::int32_t value = 0;
};
// An opaque code, stored as its index in the codebook of the field's name.
struct VtkCode {
  std::uint64_t value = 0;
};
using VtkFieldValue = std::variant<VtkNumber, VtkSeconds, VtkE7Coordinate, VtkCode>;

struct VtkEventField {
  std::string name;
  std::string source;
  VtkFieldValue value;
  std::optional<std::string_view> units;  // always a literal
};

struct VtkEvent {
  std::string kind;
  std::vector<VtkEventField> fields;
  std::size_t nominalRow = 0;
};

using VtkKindSequences = std::unordered_map<std::string, std::uint32_t>;

struct VtkCodebook {
  std::vector<std::uint64_t> codes;
  std::unordered_map<std::uint64_t, std::uint32_t> indexOf;
};
using VtkCodebooks = std::map<std::string, VtkCodebook, std::less<>>;

// Codes up to this value are exact in a float and kept as numbers.
inline constexpr std::uint64_t kVtkMaxExactFloatInteger = 16'777'216;

VtkEventField number_field(std::string name, double value, std::string source,
                           std::optional<std::string_view> units = std::nullopt);
VtkEventField number_field_from_u32(std::string name, std::uint32_t value, std::string source,
                                    std::optional<std::string_view> units = std::nullopt);
VtkEventField seconds_field(std::string name, std::uint64_t value, std::string source);
VtkEventField e7_coordinate_field(std::string name, std::int32_t value, std::string source);
VtkEventField code_field(std::string name, std::uint64_t value, std::string source);

void push_optional_number_or_code_field(std::vector<VtkEventField>& fields, std::string name,
                                        std::optional<std::uint64_t> value, std::string source);
// "vtk_record_<r>_field_<f>_raw" codes, source "record <r> field <f>".
void push_unknown_scalar_fields(std::vector<VtkEventField>& fields, std::uint32_t record_number,
                                std::span<const VtkUnknownScalar> scalars);

std::uint32_t next_kind_sequence(VtkKindSequences& sequences, std::string_view kind);
float intern_vtk_code(VtkCodebooks& codebooks, std::string_view name, std::uint64_t code);
json::Value build_vtk_integer_codebooks_json(const VtkCodebooks& codebooks);
std::optional<std::uint32_t> parse_fix_state_name(std::string_view text);

// Gives every event a row of its own within its kind, as near its nominal row as the kind allows, and
// appends one change series per field name in name order. A coordinate that cannot be stored exactly is
// skipped and counted; more events of a kind than rows, a time offset that is not exact as a float or
// two values of one column on one row fail, and then nothing is appended.
Status align_vtk_events(std::vector<VtkEvent> events, std::span<const double> row_times, const VtkOrigins& origins,
                      VtkCodebooks& codebooks, json::Value& catalog, std::vector<ChangeSeries>& series,
                      VtkDecodeCounters& counters);

}  // namespace bw::core
