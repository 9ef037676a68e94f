// The resident session's lookups, commits, revisions and column resolution.
#include "brightwake/core/session/resident_session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/value_key.h"
#include "brightwake/core/session/window_shared.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Row indexes of piecewise constant columns are i32.
constexpr std::uint64_t kMaxPiecewiseRow = 2147483647;

constexpr std::string_view kColumnKindNames[] = {"core", "value", "derived", "subset"};
constexpr std::string_view kStorageModeNames[] = {"dense", "piecewise_constant"};

}  // namespace

std::string_view column_kind_name(ColumnKind kind) { return kColumnKindNames[static_cast<std::size_t>(kind)]; }

std::optional<ColumnKind> column_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kColumnKindNames); ++i) {
    if (kColumnKindNames[i] == name) return static_cast<ColumnKind>(i);
  }
  return std::nullopt;
}

std::string_view column_storage_mode_name(StorageMode mode) { return kStorageModeNames[static_cast<std::size_t>(mode)]; }

std::optional<StorageMode> column_storage_mode_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kStorageModeNames); ++i) {
    if (kStorageModeNames[i] == name) return static_cast<StorageMode>(i);
  }
  return std::nullopt;
}

TypedBuffer make_typed_buffer(TypedColumn column) { return std::make_shared<const TypedColumn>(std::move(column)); }

std::optional<double> value_at(const ResidentColumn& column, std::uint64_t row) {
  if (row >= column.row_count || !column.values) return std::nullopt;
  std::uint64_t position = row;
  if (column.storage_mode == StorageMode::piecewise_constant) {
    const auto* indexes = column.indexes ? std::get_if<std::vector<std::int32_t>>(column.indexes.get()) : nullptr;
    if (indexes == nullptr || indexes->empty() || row > kMaxPiecewiseRow) return std::nullopt;
    const auto after = std::upper_bound(indexes->begin(), indexes->end(), static_cast<std::int32_t>(row));
    if (after == indexes->begin()) return std::nullopt;  // the first change lies after the row
    position = static_cast<std::uint64_t>(after - indexes->begin() - 1);
  }
  // typed_column_value is none beyond the elements and for non-finite values.
  return typed_column_value(*column.values, position);
}

void store_hydrated_buffers(ResidentColumn& column, TypedBuffer values, TypedBuffer indexes, TypedBuffer timestamps) {
  column.values = std::move(values);
  column.indexes = std::move(indexes);
  column.timestamps = std::move(timestamps);
}

std::optional<ColumnValueRange> column_value_range(const ResidentColumn& column) {
  return column.range_cell->get(column.values);
}

void rebuild_column_index(ResidentLog& log) {
  std::stable_sort(log.columns.begin(), log.columns.end(), [](const ResidentColumn& a, const ResidentColumn& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.key < b.key;
  });
  log.column_index.clear();
  for (std::size_t i = 0; i < log.columns.size(); ++i) {
    log.column_index[{log.columns[i].kind, log.columns[i].key}] = i;
  }
}

ValueRegistry value_registry_from_snapshot(ValueRegistrySnapshot snapshot) {
  ValueRegistry registry;
  registry.key_normalization = std::move(snapshot.key_normalization);
  registry.default_definition = std::move(snapshot.default_definition);
  registry.rows = std::move(snapshot.rows);
  for (std::size_t i = 0; i < registry.rows.size(); ++i) registry.key_index[registry.rows[i].key] = i;
  return registry;
}

const ResidentLog* ResidentSession::log_for_handle(std::uint64_t handle) const {
  const auto it = handle_index.find(handle);
  if (it == handle_index.end() || it->second >= logs.size()) return nullptr;
  return logs[it->second].get();
}

ResidentLog* ResidentSession::mutable_log_for_handle(std::uint64_t handle) {
  const auto it = handle_index.find(handle);
  if (it == handle_index.end() || it->second >= logs.size()) return nullptr;
  ResidentLogPtr& slot = logs[it->second];
  // Copy on write: a log still shared with another session copy (a batch's live session) is
  // copied once; its buffers stay shared.
  if (slot.use_count() > 1) slot = std::make_shared<const ResidentLog>(*slot);
  return const_cast<ResidentLog*>(slot.get());
}

std::optional<std::uint64_t> log_handle_for_id(const ResidentSession& session, std::string_view log_id) {
  const auto it = session.log_id_index.find(std::string(log_id));
  if (it == session.log_id_index.end()) return std::nullopt;
  return it->second;
}

std::optional<ValueDefinition> value_definition_for_key(const ResidentSession& session, std::string_view key) {
  const ValueRegistry& registry = *session.value_registry;
  const auto it = registry.key_index.find(normalize_value_key(key));
  if (it == registry.key_index.end() || it->second >= registry.rows.size()) return std::nullopt;
  return registry.rows[it->second];
}

HandleChoice handle_for_log_id_or_next(const ResidentSession& session, std::string_view log_id) {
  if (auto handle = log_handle_for_id(session, log_id)) return ExistingHandle{*handle};
  const std::uint64_t cursor = session.handle_cursor;
  if (cursor == 0 || cursor == kU64Max) return HandleOverflow{};
  return NewHandle{cursor, cursor + 1};
}

std::optional<std::string> next_resident_identity(const ResidentSession& session) {
  if (session.resident_identity_cursor == kU64Max) return std::nullopt;
  return "session-" + std::to_string(session.instance_identity) + ":resident-" +
         std::to_string(session.resident_identity_cursor);
}

void commit_resident_log(ResidentSession& session, ResidentLogPtr log, std::optional<std::uint64_t> next_handle_cursor) {
  const std::uint64_t handle = log->handle;
  const std::string log_id = log->log_id;
  if (const auto it = session.handle_index.find(handle); it != session.handle_index.end()) {
    session.logs[it->second] = std::move(log);
  } else {
    session.logs.push_back(std::move(log));
    session.log_order.push_back(handle);
    if (next_handle_cursor) session.handle_cursor = *next_handle_cursor;
  }
  session.log_id_index[log_id] = handle;
  if (session.resident_identity_cursor < kU64Max) ++session.resident_identity_cursor;
  session.handle_index.clear();
  for (std::size_t i = 0; i < session.logs.size(); ++i) session.handle_index[session.logs[i]->handle] = i;
  invalidate_line_state(session.lines);
}

void bump_revision(std::uint64_t& counter) {
  if (counter < kU64Max) ++counter;
}

void bump_revisions_on_attach(ResidentSession& session) {
  RevisionSnapshot& r = session.revisions;
  for (std::uint64_t* counter : {&r.model_revision, &r.metadata_revision, &r.value_revision, &r.derived_revision,
                                 &r.subset_revision, &r.multiscale_revision, &r.maneuver_revision}) {
    bump_revision(*counter);
  }
}

void reset_leg_cache(ResidentSession& session) { session.leg_cache = LegCache{}; }

// Every row's value as `value_at` gives it, NaN where it gives none; dense buffers are widened in
// one pass instead of row by row.
std::vector<double> column_values(const ResidentColumn& column, std::uint64_t rows) {
  std::vector<double> out;
  if (column.storage_mode == StorageMode::dense && column.values) {
    // One widening copy of the stored rows (no filling first), then non-finite values become NaN,
    // tested four at a time where all four are finite (x * 0 is zero only for a finite x), as most
    // are; rows beyond the stored ones are gaps.
    out.reserve(rows);
    const std::uint64_t n = std::min(rows, column.row_count);
    std::visit(
        [&](const auto& v) {
          const std::uint64_t m = std::min<std::uint64_t>(n, v.size());
          out.insert(out.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m));
          if constexpr (std::is_floating_point_v<typename std::decay_t<decltype(v)>::value_type>) {
            double* x = out.data();
            auto clean = [&](std::size_t r) { x[r] = std::isfinite(x[r]) ? x[r] : kNan; };
            std::size_t r = 0;
            for (; r + 4 <= m; r += 4) {
              if (x[r] * 0.0 + x[r + 1] * 0.0 + x[r + 2] * 0.0 + x[r + 3] * 0.0 == 0) continue;
              for (std::size_t k = r; k < r + 4; ++k) clean(k);
            }
            for (; r < m; ++r) clean(r);
          }
        },
        *column.values);
    out.resize(rows, kNan);
    return out;
  }
  out.assign(rows, kNan);
  for (std::uint64_t r = 0; r < rows; ++r) out[r] = value_at(column, r).value_or(kNan);
  return out;
}

std::string display_name_or_unnamed(std::string_view text) { return trimmed_text_or_default(text, "Unnamed"); }

const ResidentColumn* find_column(const ResidentLog& log, ColumnKind kind, std::string_view key) {
  const auto it = log.column_index.find({kind, std::string(key)});
  if (it == log.column_index.end() || it->second >= log.columns.size()) return nullptr;
  return &log.columns[it->second];
}

const ResidentColumn* find_core_column(const ResidentLog& log, std::string_view key) {
  if (key == "latitude") key = "lat";
  else if (key == "longitude") key = "lon";
  return find_column(log, ColumnKind::core, key);
}

const ResidentColumn* lookup_column_fallback(const ResidentLog& log, std::string_view first, std::string_view second) {
  const bool distinct = first != second;
  if (is_core_column_key(second)) {
    if (const auto* c = find_core_column(log, second)) return c;
  }
  if (distinct && is_core_column_key(first)) {
    if (const auto* c = find_core_column(log, first)) return c;
  }
  if (const auto* c = find_column(log, ColumnKind::derived, second)) return c;
  if (const auto* c = find_column(log, ColumnKind::value, second)) return c;
  if (distinct) {
    if (const auto* c = find_column(log, ColumnKind::derived, first)) return c;
    if (const auto* c = find_column(log, ColumnKind::value, first)) return c;
    if (const auto* c = find_core_column(log, first)) return c;
  }
  return find_core_column(log, second);
}

namespace {

// Subset columns that serve the tracker's unknown race and leg numbers.
const ResidentColumn* find_subset_alias(const ResidentLog& log, std::string_view key) {
  if (key == "trk_race_num_unk") return find_column(log, ColumnKind::subset, "sailgp_race");
  if (key == "trk_leg_num_unk") return find_column(log, ColumnKind::subset, "sailgp_leg");
  return nullptr;
}

}  // namespace

const ResidentColumn* resolve_value_column(const ResidentLog& log, std::string_view requested_key,
                                           std::optional<std::string_view> resolved_key) {
  const std::string requested = normalize_value_key(requested_key);
  std::string effective = resolved_key ? normalize_value_key(*resolved_key) : std::string();
  if (effective.empty()) effective = requested;
  const bool distinct = requested != effective;
  // For "atw" a derived or value column wins over a subset column of that name.
  if (effective == "atw") {
    if (const auto* c = lookup_column_fallback(log, effective, effective)) return c;
  }
  if (const auto* c = find_column(log, ColumnKind::subset, effective)) return c;
  if (distinct) {
    if (const auto* c = lookup_column_fallback(log, effective, effective)) return c;
    if (const auto* c = find_column(log, ColumnKind::subset, requested)) return c;
  }
  if (const auto* c = find_subset_alias(log, requested)) return c;
  if (distinct) {
    if (const auto* c = find_subset_alias(log, effective)) return c;
  }
  return lookup_column_fallback(log, requested, effective);
}

}  // namespace bw::core
