// VTK event fields, sequences, codebooks and the alignment of events onto boat-log rows.
#include "brightwake/core/imports/vtk/vtk_events.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "brightwake/core/imports/vtk/vtk_columns.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr std::string_view kFixStateNames[] = {"AUTONOMOUS", "DIFFERENTIAL", "RTK_FLOAT", "RTK"};

struct ColumnBuilder {
  std::vector<std::int32_t> rows;
  std::vector<double> times;
  std::vector<float> values;
  const VtkEventField* first = nullptr;  // the field whose source and units the catalog keeps
};

// Rows of the events of one kind: strictly increasing, within the log, as near the nominal rows as
// the later events allow. A kind with more events than rows cannot give each its own change index.
Status assign_kind_rows(std::string_view kind, std::span<const std::size_t> positions,
                        const std::vector<VtkEvent>& events, std::size_t row_count,
                        std::vector<std::size_t>& rows, VtkDecodeCounters& counters) {
  const std::size_t count = positions.size();
  if (row_count < count) {
    return fail("VTK " + std::string(kind) + " contains " + std::to_string(count) + " records but the boat log has only " +
                std::to_string(row_count) + " rows; every event cannot be represented by a unique KF2 change index.");
  }
  const std::size_t last = row_count - 1;
  std::size_t previous = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t nominal = std::min(events[positions[k]].nominalRow, last);
    const std::size_t upper = row_count - count + k;
    std::size_t row = 0;
    if (k == 0) {
      row = std::min(nominal, upper);
    } else {
      if (nominal <= previous) saturating_bump(counters.sameRowCollisions);
      row = std::min(std::max(nominal, previous + 1), upper);
    }
    if (row != nominal) {
      saturating_bump(counters.alignmentShiftedEvents);
      const std::size_t distance = row > nominal ? row - nominal : nominal - row;
      counters.alignmentShiftRows = bw::saturating_add_u64(counters.alignmentShiftRows, distance);
    }
    saturating_bump(counters.alignedEventRecords);
    rows[positions[k]] = row;
    previous = row;
  }
  return {};
}

// The float a field is stored as; none for a coordinate that cannot be stored exactly (counted), so
// that a stored event never shows a place the device did not record. A time offset that is not exact
// fails the import.
Result<std::optional<float>> stored_value(const VtkEventField& field, const VtkOrigins& origins,
                                          VtkCodebooks& codebooks, VtkDecodeCounters& counters) {
  if (const auto* n = std::get_if<VtkNumber>(&field.value)) return std::optional<float>(static_cast<float>(n->value));
  if (const auto* s = std::get_if<VtkSeconds>(&field.value)) {
    // The signed 64-bit difference, taken modulo 2^64 so that a field past the signed range wraps.
    const auto d = static_cast<std::int64_t>(s->value - static_cast<std::uint64_t>(origins.timeOriginSeconds));
    const auto m = static_cast<float>(d);
    // A float of 2^63 converts to no signed 64-bit integer: it is not d.
    if (m >= 0x1p63f || static_cast<std::int64_t>(m) != d) {
      return fail("VTK " + field.name + " offset " + std::to_string(d) + " cannot be represented exactly as Float32.");
    }
    return std::optional<float>(m);
  }
  if (const auto* c = std::get_if<VtkE7Coordinate>(&field.value)) {
    const bool longitude = field.name.find("longitude") != std::string::npos;
    const std::int64_t d =
        static_cast<std::int64_t>(c->value) - (longitude ? origins.originLonE7 : origins.originLatE7);
    const auto m = static_cast<float>(d);
    if (static_cast<double>(m) != static_cast<double>(d)) {
      saturating_bump(counters.skippedUnrepresentableEventCoordinates);
      return std::optional<float>();
    }
    return std::optional<float>(m);
  }
  return std::optional<float>(intern_vtk_code(codebooks, field.name, std::get<VtkCode>(field.value).value));
}

}  // namespace

VtkEventField number_field(std::string name, double value, std::string source, std::optional<std::string_view> units) {
  return {std::move(name), std::move(source), VtkNumber{value}, units};
}

VtkEventField number_field_from_u32(std::string name, std::uint32_t value, std::string source,
                                    std::optional<std::string_view> units) {
  return number_field(std::move(name), static_cast<double>(value), std::move(source), units);
}

VtkEventField seconds_field(std::string name, std::uint64_t value, std::string source) {
  return {std::move(name), std::move(source), VtkSeconds{value}, "s"};
}

VtkEventField e7_coordinate_field(std::string name, std::int32_t value, std::string source) {
  return {std::move(name), std::move(source), VtkE7Coordinate{value}, "E7 offset"};
}

VtkEventField code_field(std::string name, std::uint64_t value, std::string source) {
  return {std::move(name), std::move(source), VtkCode{value}, std::nullopt};
}

void push_optional_number_or_code_field(std::vector<VtkEventField>& fields, std::string name,
                                        std::optional<std::uint64_t> value, std::string source) {
  if (!value) return;
  if (*value <= kVtkMaxExactFloatInteger) {
    fields.push_back(number_field(std::move(name), static_cast<double>(*value), std::move(source)));
  } else {
    fields.push_back(code_field(std::move(name), *value, std::move(source)));
  }
}

void push_unknown_scalar_fields(std::vector<VtkEventField>& fields, std::uint32_t record_number,
                                std::span<const VtkUnknownScalar> scalars) {
  const std::string record = std::to_string(record_number);
  for (const VtkUnknownScalar& s : scalars) {
    const std::string field = std::to_string(s.fieldNumber);
    fields.push_back(code_field("vtk_record_" + record + "_field_" + field + "_raw", s.value,
                                "record " + record + " field " + field));
  }
}

std::uint32_t next_kind_sequence(VtkKindSequences& sequences, std::string_view kind) {
  std::uint32_t& counter = sequences[std::string(kind)];
  saturating_bump(counter);
  return counter;
}

float intern_vtk_code(VtkCodebooks& codebooks, std::string_view name, std::uint64_t code) {
  auto book = codebooks.find(name);
  if (book == codebooks.end()) book = codebooks.emplace(std::string(name), VtkCodebook{}).first;
  VtkCodebook& b = book->second;
  if (auto found = b.indexOf.find(code); found != b.indexOf.end()) return static_cast<float>(found->second);
  const auto index = static_cast<std::uint32_t>(b.codes.size() + 1);
  b.indexOf.emplace(code, index);
  b.codes.push_back(code);
  return static_cast<float>(index);
}

json::Value build_vtk_integer_codebooks_json(const VtkCodebooks& codebooks) {
  json::Object out;
  for (const auto& [name, book] : codebooks) {
    // Index texts do not sort like the numbers ("10" before "2"): one sorted build, not an insert each.
    std::vector<json::Member> inner;
    inner.reserve(book.codes.size());
    for (std::size_t k = 0; k < book.codes.size(); ++k) {
      inner.push_back({std::to_string(k + 1), json::Value(std::to_string(static_cast<std::int64_t>(book.codes[k])))});
    }
    out.push_back_sorted(name, json::Value(json::Object::from_members(std::move(inner))));
  }
  return json::Value(std::move(out));
}

std::optional<std::uint32_t> parse_fix_state_name(std::string_view text) {
  std::string upper(bw::trim(text));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::size_t i = 0; i < std::size(kFixStateNames); ++i) {
    if (upper == kFixStateNames[i]) return static_cast<std::uint32_t>(i + 1);
  }
  return std::nullopt;
}

Status align_vtk_events(std::vector<VtkEvent> events, std::span<const double> row_times, const VtkOrigins& origins,
                        VtkCodebooks& codebooks, json::Value& catalog, std::vector<ChangeSeries>& series,
                        VtkDecodeCounters& counters) {
  if (events.empty()) return {};
  std::map<std::string_view, std::vector<std::size_t>> kinds;
  for (std::size_t i = 0; i < events.size(); ++i) kinds[events[i].kind].push_back(i);
  std::vector<std::size_t> rows(events.size());
  for (const auto& [kind, positions] : kinds) {
    BW_TRY_STATUS(assign_kind_rows(kind, positions, events, row_times.size(), rows, counters));
  }

  std::map<std::string, ColumnBuilder, std::less<>> builders;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::size_t row = rows[i];
    for (const VtkEventField& field : events[i].fields) {
      auto value = stored_value(field, origins, codebooks, counters);
      if (!value.ok()) return std::move(value).failure();
      if (!*value) continue;
      auto builder = builders.find(field.name);
      if (builder == builders.end()) builder = builders.emplace(field.name, ColumnBuilder{}).first;
      ColumnBuilder& b = builder->second;
      if (!b.rows.empty()) {
        const auto last_row = static_cast<std::size_t>(b.rows.back());
        if (last_row == row) {
          return fail("VTK event alignment produced duplicate index " + std::to_string(row) + " for " + field.name + ".");
        }
        // Kinds sharing a field name are aligned apart; a row before the column's last one would
        // break the series' order, so the field is counted and left out.
        if (last_row > row) {
          saturating_bump(counters.skippedOutOfOrderEventFields);
          continue;
        }
      }
      b.rows.push_back(static_cast<std::int32_t>(row));
      b.times.push_back(row_times[row]);
      b.values.push_back(**value);
      if (!b.first) b.first = &field;
    }
  }
  // The catalog gains its entries in one sorted build: a file may name very many fields.
  std::vector<json::Member> members(catalog.as_object().begin(), catalog.as_object().end());
  for (auto& [name, b] : builders) {
    if (b.rows.empty()) continue;
    if (!catalog.find(name)) members.push_back({name, vtk_catalog_entry("change", b.first->source, b.first->units)});
    series.push_back({name, std::move(b.rows), std::move(b.times), std::move(b.values)});
  }
  catalog = json::Value(json::Object::from_members(std::move(members)));
  return {};
}

}  // namespace bw::core
