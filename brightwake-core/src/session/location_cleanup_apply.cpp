// Row removal of a location cleanup: one keep mask and index map shared by all columns, kept runs
// copied between removed rows, each change series rebuilt in one forward pass.
#include "brightwake/core/session/location_cleanup_apply.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// Shrinks a resident log in place to the rows that survive a cleanup. The request and the columns
// are checked first, and every replacement column is built in local variables, so a refusal
// returns its error text with the log as it was. Dense core and value columns lose the removed
// rows, change series are rebuilt against the new row numbers, and derived columns are dropped.
// Only then are the new length, columns, annotations and revisions written and the changed keys
// returned.
constexpr std::string_view kStaleLength = "stale_log_length";
constexpr std::string_view kInvalidReplacement = "invalid_location_cleanup_replacement";
constexpr std::string_view kManeuverRevisionOverflow = "auxiliary_maneuver_revision_overflow";
constexpr std::string_view kAnnotationRevisionOverflow = "auxiliary_annotation_revision_overflow";
// Row numbers are held as int32, with -1 free to mark a removed row, so a longer log could not be
// numbered.
constexpr std::uint64_t kMaxCleanupRows = std::numeric_limits<std::int32_t>::max();

// The kept rows of a dense column, in row order, copied run by run between removed rows.
template <class T>
std::vector<T> kept_values(const std::vector<T>& values, std::span<const std::int32_t> removed) {
  std::vector<T> out;
  out.reserve(values.size() - removed.size());
  std::size_t from = 0;
  // Needs `removed` strictly increasing and in range, which apply_location_cleanup checks
  // beforehand. With values a b c d e and removed {1, 3} it copies [0,1), [2,3) and finally [4,5),
  // giving a c e; neighbouring removed rows just give an empty run.
  for (std::int32_t r : removed) {
    out.insert(out.end(), values.begin() + static_cast<std::ptrdiff_t>(from), values.begin() + r);
    from = static_cast<std::size_t>(r) + 1;
  }
  out.insert(out.end(), values.begin() + static_cast<std::ptrdiff_t>(from), values.end());
  return out;
}

// Two NaNs match whatever their bits, so a stretch of NaN is one change, while 0.0 and -0.0 differ
// and count as a change.
bool same_value(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// A change series rebuilt on the kept rows; none when it is left out.
std::optional<ResidentColumn> rebuilt_change_series(const ResidentColumn& column, std::uint64_t n,
                                                    const std::vector<bool>& keep,
                                                    const std::vector<std::int32_t>& new_index,
                                                    const std::vector<double>& new_ts, std::uint64_t new_rows) {
  if (column.storage_mode != StorageMode::piecewise_constant || column.row_count != n || !column.values ||
      !column.indexes || !column.timestamps) {
    return std::nullopt;
  }
  const auto* values = std::get_if<std::vector<float>>(column.values.get());
  const auto* indexes = std::get_if<std::vector<std::int32_t>>(column.indexes.get());
  const auto* stamps = std::get_if<std::vector<double>>(column.timestamps.get());
  if (!values || !indexes || !stamps) return std::nullopt;
  // Entries past the shortest of the three vectors have no partner and are ignored.
  const std::size_t changes = std::min({values->size(), indexes->size(), stamps->size()});
  if (changes == 0) return std::nullopt;

  std::vector<float> out_values;
  std::vector<std::int32_t> out_indexes;
  std::vector<double> out_stamps;
  std::size_t next = 0;
  bool has_value = false;
  float current = 0;
  double passed_ts = (*stamps)[0];  // the first change's time until one is passed
  for (std::uint64_t r = 0; r < n; ++r) {
    // Takes every change up to row r, also on removed rows, so the last one wins. An index below 0
    // is passed at row 0: it moves passed_ts but sets no value.
    while (next < changes && (*indexes)[next] <= static_cast<std::int64_t>(r)) {
      const std::int32_t at = (*indexes)[next];
      if (at >= 0 && static_cast<std::uint64_t>(at) < n) {
        current = (*values)[next];
        has_value = true;
      }
      passed_ts = (*stamps)[next];
      ++next;
    }
    // A change on a removed row moves to the next kept row. With a change at row 3, row 3 removed
    // and row 4 kept, the value is written at new_index[4], which is 3. Kept rows before the first
    // change get no entry.
    if (!keep[r] || !has_value) continue;
    // If a value changed and came back within removed rows only, such as 1, 2, 1, there is nothing
    // left to record.
    if (!out_values.empty() && same_value(current, out_values.back())) continue;
    const std::int32_t row = new_index[r];
    const double t = new_ts[static_cast<std::size_t>(row)];
    out_values.push_back(current);
    out_indexes.push_back(row);
    out_stamps.push_back(std::isfinite(t) ? t : passed_ts);
  }
  if (out_values.empty()) return std::nullopt;

  ResidentColumn rebuilt;
  rebuilt.key = column.key;
  rebuilt.metadata = column.metadata;
  rebuilt.kind = column.kind;
  rebuilt.storage_mode = StorageMode::piecewise_constant;
  rebuilt.row_count = new_rows;
  rebuilt.sample_count = out_values.size();
  rebuilt.values = make_typed_buffer(std::move(out_values));
  rebuilt.indexes = make_typed_buffer(std::move(out_indexes));
  rebuilt.timestamps = make_typed_buffer(std::move(out_stamps));
  return rebuilt;
}

std::vector<PortableAnnotation> reset_annotations() {
  json::Object overlay;
  overlay.insert("searches", json::Value(json::Array{}));
  return {
      {"legList", json::Value(json::Array{})},
      {"offsetLegOverlay", json::Value(std::move(overlay))},
      {"windwardArrangement", json::Value()},
      {"reachStartM1", json::Value()},
      {"reachStartDebug", json::Value(json::Array{})},
      {"reachStartFirstLeg", json::Value()},
      {"gateDetection", json::Value()},
  };
}

}  // namespace

LocationCleanupOutcome apply_location_cleanup(ResidentLog& log, std::uint64_t expected_length,
                                              std::span<const std::int32_t> removed_indexes) {
  const std::uint64_t n = log.length;
  // The removed indexes were chosen for a log of the expected length; on another length they would
  // name other rows.
  if (expected_length != n) return std::string(kStaleLength);
  // At least one row must go and at least one must stay, so an empty log is refused as well.
  if (expected_length > kMaxCleanupRows || removed_indexes.empty() || removed_indexes.size() >= n) {
    return std::string(kInvalidReplacement);
  }
  std::int64_t previous = -1;
  for (std::int32_t r : removed_indexes) {
    // Starting from -1, this one test rejects negative, repeated and unsorted indexes.
    if (r <= previous || static_cast<std::uint64_t>(r) >= n) return std::string(kInvalidReplacement);
    previous = r;
  }

  const std::uint64_t new_rows = n - removed_indexes.size();
  std::vector<bool> keep(n, true);
  for (std::int32_t r : removed_indexes) keep[static_cast<std::size_t>(r)] = false;
  // For five rows with {1, 3} removed this ends as 0, -1, 1, -1, 2.
  std::vector<std::int32_t> new_index(n, -1);
  std::int32_t next_row = 0;
  for (std::uint64_t r = 0; r < n; ++r) {
    if (keep[r]) new_index[r] = next_row++;
  }

  const ResidentColumn* ts = find_column(log, ColumnKind::core, "ts");
  const auto* ts_values =
      ts && ts->storage_mode == StorageMode::dense && ts->values ? std::get_if<std::vector<double>>(ts->values.get())
                                                                 : nullptr;
  if (!ts_values || ts_values->size() != n) return std::string(kInvalidReplacement);
  const std::vector<double> new_ts = kept_values(*ts_values, removed_indexes);

  std::vector<ResidentColumn> columns;
  columns.reserve(log.columns.size());
  for (const ResidentColumn& column : log.columns) {
    switch (column.kind) {
      case ColumnKind::core:
      case ColumnKind::value: {
        // One misfitting core or value column refuses the whole cleanup, as skipping it would
        // leave columns of different lengths.
        if (column.storage_mode != StorageMode::dense || column.row_count != n || !column.values ||
            typed_column_length(*column.values) != n) {
          return std::string(kInvalidReplacement);
        }
        ResidentColumn kept = column;
        kept.row_count = new_rows;
        kept.sample_count = new_rows;
        kept.values = make_typed_buffer(std::visit(
            [&](const auto& values) { return TypedColumn(kept_values(values, removed_indexes)); }, *column.values));
        kept.indexes = nullptr;
        kept.timestamps = nullptr;
        columns.push_back(std::move(kept));
        break;
      }
      case ColumnKind::derived:
        break;  // derived from rows that no longer line up
      case ColumnKind::subset:
        if (auto rebuilt = rebuilt_change_series(column, n, keep, new_index, new_ts, new_rows)) {
          columns.push_back(std::move(*rebuilt));
        }
        break;
    }
  }

  // Both counters are raised below and would wrap to 0 from the maximum, so this has to come
  // before the first write to the log.
  if (log.maneuver_revision == kU64Max) return std::string(kManeuverRevisionOverflow);
  if (log.annotation_revision == kU64Max) return std::string(kAnnotationRevisionOverflow);

  // Nothing can fail from here on.
  ChangedKeys keys = log_changed_keys(log);
  const auto first = std::find_if(new_ts.begin(), new_ts.end(), [](double t) { return std::isfinite(t); });
  if (first != new_ts.end()) {
    const auto last = std::find_if(new_ts.rbegin(), new_ts.rend(), [](double t) { return std::isfinite(t); });
    // Halves round up: 10.5 gives 11 and -2.5 gives -2. With no finite time left, the old start
    // and end stay.
    log.metadata.start_ts = std::floor(*first + 0.5);
    log.metadata.end_ts = std::floor(*last + 0.5);
    keys.metadata = {"startTs", "endTs"};
  }
  log.length = new_rows;
  log.columns = std::move(columns);
  log.columns_sorted = false;
  log.value_keys.clear();
  for (const ResidentColumn& column : log.columns) {
    if (column.kind == ColumnKind::value) log.value_keys.push_back(column.key);
  }
  // std::unique only drops neighbours, so the keys have to be sorted first.
  std::sort(log.value_keys.begin(), log.value_keys.end());
  log.value_keys.erase(std::unique(log.value_keys.begin(), log.value_keys.end()), log.value_keys.end());
  log.derived_groups.clear();
  log.multiscale.clear();
  log.maneuver_data = nullptr;
  log.annotations = reset_annotations();
  ++log.maneuver_revision;
  ++log.annotation_revision;
  bump_revision(log.revisions.derived_revision);
  // Comes after log.columns is replaced, because the new list can be shorter and its positions
  // differ.
  rebuild_column_index(log);
  return keys;
}

}  // namespace bw::core
