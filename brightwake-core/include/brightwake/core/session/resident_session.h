// The resident session: open logs under handles with their typed columns, the value registry and
// the revision counters. Logs and the registry sit behind shared pointers so that a copy of the
// session (an all-or-nothing change) shares them until a change touches one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brightwake/core/selection/selection_cache.h"
#include "brightwake/core/session/column_value_range.h"
#include "brightwake/core/session/log_metadata.h"
#include "brightwake/core/session/typed_column.h"
#include "brightwake/core/snapshot/auxiliary_state.h"
#include "brightwake/core/snapshot/lean_log_snapshot.h"
#include "brightwake/core/snapshot/revision_snapshot.h"
#include "brightwake/core/snapshot/value_registry_snapshot.h"
#include "brightwake/core/swd/swd_cache.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct Kf2V4File;
struct ManeuverVisualEventCache;

enum class ColumnKind : std::uint8_t { core = 0, value = 1, derived = 2, subset = 3 };
enum class StorageMode : std::uint8_t { dense = 0, piecewise_constant = 1 };

std::string_view column_kind_name(ColumnKind kind);
std::optional<ColumnKind> column_kind_from_name(std::string_view name);
std::string_view column_storage_mode_name(StorageMode mode);
std::optional<StorageMode> column_storage_mode_from_name(std::string_view name);

// Immutable once built; shared by every column and multiscale level that refers to it.
using TypedBuffer = std::shared_ptr<const TypedColumn>;

TypedBuffer make_typed_buffer(TypedColumn column);

struct ResidentColumn {
  std::string key;
  std::optional<json::Value> metadata;
  std::uint64_t row_count = 0;
  std::uint64_t sample_count = 0;  // stored elements; equal to row_count when dense
  TypedBuffer values;              // absent while the column is deferred
  TypedBuffer indexes;             // piecewise constant: i32 row where each value begins
  TypedBuffer timestamps;          // piecewise constant: f64 time of each change
  StorageMode storage_mode = StorageMode::dense;
  ColumnKind kind = ColumnKind::value;
  // A deferred column's values still sit in this attached saved log, found again by the key.
  std::shared_ptr<const Kf2V4File> deferred_file;
  // Shared by copies of the column; it answers only for the buffer it was computed from.
  std::shared_ptr<const ColumnValueRangeCell> range_cell = std::make_shared<const ColumnValueRangeCell>();

  bool resident() const { return values != nullptr; }
};

// The finite value range of the column's values, computed on first request.
std::optional<ColumnValueRange> column_value_range(const ResidentColumn& column);

// Value of one row: none beyond the rows, without values, before the first change, or not finite.
std::optional<double> value_at(const ResidentColumn& column, std::uint64_t row);
// Replaces the column's buffers (never changing a buffer in place) and so marks it resident.
void store_hydrated_buffers(ResidentColumn& column, TypedBuffer values, TypedBuffer indexes, TypedBuffer timestamps);

struct ResidentMultiscaleLevel {
  std::string level_id;
  std::uint64_t stride = 0;
  std::uint64_t length = 0;
  std::string source;
  std::optional<double> created_at_ms;
  TypedBuffer timestamps;
  TypedBuffer values;
  TypedBuffer row_indexes;
};

struct ResidentMultiscaleValue {
  std::string key;
  std::optional<double> updated_at_ms;
  std::vector<ResidentMultiscaleLevel> levels;
};

using ColumnIndex = std::map<std::pair<ColumnKind, std::string>, std::size_t>;

struct ResidentLog {
  LogMetadata metadata;
  std::optional<double> created_at_ms;
  std::string resident_identity;
  std::string log_id;
  std::vector<std::string> value_keys;
  std::vector<DerivedGroup> derived_groups;
  std::vector<PortableAnnotation> annotations;
  std::vector<ResidentMultiscaleValue> multiscale;
  std::vector<ResidentColumn> columns;
  std::uint64_t handle = 0;
  std::uint64_t length = 0;
  LeanLogRevisions revisions;
  std::shared_ptr<const json::Value> maneuver_data;
  std::uint64_t maneuver_revision = 0;
  std::uint64_t annotation_revision = 0;
  ColumnIndex column_index;
};

// Stable-sorts the columns by kind, then key bytes, and rebuilds the index from them.
void rebuild_column_index(ResidentLog& log);

struct ValueRegistry {
  std::string key_normalization;
  ValueDefinition default_definition;
  std::vector<ValueDefinition> rows;
  std::map<std::string, std::size_t> key_index;  // exact stored key text
};

ValueRegistry value_registry_from_snapshot(ValueRegistrySnapshot snapshot);

using ResidentLogPtr = std::shared_ptr<const ResidentLog>;

struct SharedDayLegState;

// Leg and course data the leg calculation keeps from one call to the next.
struct LegCache {
  std::shared_ptr<const SharedDayLegState> shared_day;  // none until a calculation stores one
};

struct ResidentSession {
  std::optional<CommonOrigin> common_origin;
  std::shared_ptr<const ValueRegistry> value_registry = std::make_shared<const ValueRegistry>();
  std::vector<ResidentLogPtr> logs;
  std::vector<std::uint64_t> log_order;  // handles in first-commit order
  std::map<std::uint64_t, std::size_t> handle_index;
  std::map<std::string, std::uint64_t> log_id_index;
  RevisionSnapshot revisions;
  std::uint64_t instance_identity = 0;
  std::uint64_t resident_identity_cursor = 1;
  std::uint64_t handle_cursor = 1;
  std::map<std::uint64_t, std::string> retired_handles;  // closed, removed or cleared handle -> logId
  // The sources and last recommendation of the suggested wind direction; dropped by every change of
  // their inputs.
  SwdCache swd_cache;
  // Emptied by every mutation that changes the session.
  LegCache leg_cache;
  // The maneuver windows' last event set with the key it was computed from; its key holds every
  // revision it depends on, so a stale slot is never served.
  std::shared_ptr<const ManeuverVisualEventCache> maneuver_visual_event_cache;
  // The committed selection; its revision is revisions.selection_revision.
  SelectionCache selection_cache;

  const ResidentLog* log_for_handle(std::uint64_t handle) const;
  // The log for changing: copied first when another session copy still shares it.
  ResidentLog* mutable_log_for_handle(std::uint64_t handle);
};

std::optional<std::uint64_t> log_handle_for_id(const ResidentSession& session, std::string_view log_id);
std::optional<ValueDefinition> value_definition_for_key(const ResidentSession& session, std::string_view key);

struct ExistingHandle {
  std::uint64_t handle = 0;
};
struct NewHandle {
  std::uint64_t handle = 0;
  std::uint64_t next_cursor = 0;
};
struct HandleOverflow {};
using HandleChoice = std::variant<ExistingHandle, NewHandle, HandleOverflow>;

HandleChoice handle_for_log_id_or_next(const ResidentSession& session, std::string_view log_id);
// "session-<instance>:resident-<cursor>"; none when the cursor is exhausted.
std::optional<std::string> next_resident_identity(const ResidentSession& session);
// Inserts or replaces one log; a new log needs `next_handle_cursor`.
void commit_resident_log(ResidentSession& session, ResidentLogPtr log, std::optional<std::uint64_t> next_handle_cursor);
void bump_revisions_on_attach(ResidentSession& session);
void reset_leg_cache(ResidentSession& session);
// Adds one, staying at the u64 maximum.
void bump_revision(std::uint64_t& counter);

std::string display_name_or_unnamed(std::string_view text);

// Column lookups through the (kind, key) index; keys as passed, callers normalise.
const ResidentColumn* find_column(const ResidentLog& log, ColumnKind kind, std::string_view key);
const ResidentColumn* find_core_column(const ResidentLog& log, std::string_view key);
const ResidentColumn* lookup_column_fallback(const ResidentLog& log, std::string_view first, std::string_view second);
// Every row's value as `value_at` gives it, NaN where it gives none.
std::vector<double> column_values(const ResidentColumn& column, std::uint64_t rows);
const ResidentColumn* resolve_value_column(const ResidentLog& log, std::string_view requested_key,
                                           std::optional<std::string_view> resolved_key);

}  // namespace bw::core
