// The resident session: open logs under handles with their typed columns, the value registry and
// the revision counters. Logs and the registry sit behind shared pointers so that a copy of the
// session (an all-or-nothing change) shares them until a change touches one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "brightwake/core/session/selection/selection_cache.h"
#include "brightwake/core/session/lines/lines_state.h"
#include "brightwake/core/snapshot/log_metadata.h"
#include "brightwake/core/session/source_fingerprint_cache.h"
#include "brightwake/core/session/model_declination_cache.h"
#include "brightwake/core/columns/resident_column.h"
#include "brightwake/core/snapshot/auxiliary_state.h"
#include "brightwake/core/snapshot/lean_log_snapshot.h"
#include "brightwake/core/snapshot/revision_snapshot.h"
#include "brightwake/core/snapshot/value_registry_snapshot.h"
#include "brightwake/core/swd/swd_cache.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ManeuverVisualEventCache;
namespace crosslog {
struct TimelineCache;
}
struct GraphInspectionCache;
struct PreparedDistribution;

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
  // Copies share it: its key names the buffers, so a copy with other columns misses rather than
  // reading a stale entry.
  std::shared_ptr<SourceFingerprintCache> fingerprint_cache = std::make_shared<SourceFingerprintCache>();
  // Copies share it too: it answers only for the time and position buffers it was computed from.
  std::shared_ptr<ModelDeclinationCache> model_declinations = std::make_shared<ModelDeclinationCache>();
  // Value keys added (true) or dropped (false) since `value_keys` was last put in order.
  std::map<std::string, bool> value_key_changes;
  // Keys whose multiscale values lost their levels; they stay in `multiscale`, empty, until put in order.
  std::set<std::string> emptied_multiscale;
  // Multiscale values added out of key order, at the end of `multiscale`, by key with their places,
  // until put in order.
  std::map<std::string, std::size_t, std::less<>> multiscale_added;
  // False while writes have left `columns` out of order, `value_key_changes` unmerged or emptied
  // multiscale values in place; the index maps every column to where it lies all the same.
  bool in_order = true;
  // False once a column write has touched `columns`: only then are they sorted. A write that adds or
  // removes no column (a multiscale level, a value key) leaves their order as it is.
  bool columns_in_order = true;
  // True while `columns` is known to follow kind and key order (put in order since the log was
  // built): a write that replaces a column in place then leaves the list in order.
  bool columns_sorted = false;
};

// Stable-sorts the columns by kind, then key bytes, and rebuilds the index from them.
void rebuild_column_index(ResidentLog& log);
// Writes that keep the index exact in time that does not grow with the log's columns, but leave the
// list out of order (`in_order` false) until `put_in_order`; a batch orders each log once.
// The column replaces the one of its kind and key in place, or goes at the end.
void put_column(ResidentLog& log, ResidentColumn column);
// Takes the column out (the last one moves into its place); false when there is none.
bool take_column(ResidentLog& log, ColumnKind kind, std::string_view key);
// Orders the columns as `rebuild_column_index` does, by one walk of the index that re-numbers it,
// merges the value key changes and takes the emptied multiscale values out.
void put_in_order(ResidentLog& log);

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
  // Whether leg calculations the session runs itself take the shared-day legs: the last leg
  // request's choice; no cache drop clears it.
  bool shared_day_legs = false;
  // The maneuver windows' last event set with the key it was computed from; its key holds every
  // revision it depends on, so a stale slot is never served.
  std::shared_ptr<const ManeuverVisualEventCache> maneuver_visual_event_cache;
  // The cross-log comparison's aligned timeline; the kernel checks its key and inputs before reuse,
  // and mutations of what it was built from drop it.
  std::shared_ptr<const crosslog::TimelineCache> cross_log_cache;
  // Float columns of the last cross-log recompute that nothing reads any more: the next one writes its
  // outputs over them, so their pages are not faulted in afresh.
  std::shared_ptr<std::vector<std::vector<float>>> cross_log_room;
  // The start and finish lines of the open logs; only the Lines request and the line-set loading
  // change it.
  LinesState lines = build_default_lines_projection();
  // The committed selection; its revision is revisions.selection_revision.
  SelectionCache selection_cache;
  // The graph inspection's prepared per-log data with the key it was prepared for; replaced whole.
  std::shared_ptr<const GraphInspectionCache> graph_inspection_cache;
  // The distribution window's samples with the metric, revisions and visible logs they were read
  // for; replaced whole, so a build keeps the set it started with.
  std::shared_ptr<const PreparedDistribution> distribution_cache;

  const ResidentLog* log_for_handle(std::uint64_t handle) const;
  // The log for changing: copied first when another session copy still shares it.
  ResidentLog* mutable_log_for_handle(std::uint64_t handle);
};

std::optional<std::uint64_t> log_handle_for_id(const ResidentSession& session, std::string_view log_id);
// The registry's definition of the key (normalised here): where it lies, or a copy.
const ValueDefinition* find_value_definition(const ResidentSession& session, std::string_view key);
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

// The text trimmed of Unicode white space, or the default as passed when nothing remains.
std::string trimmed_or_default(std::string_view text, std::string_view default_text);

std::string display_name_or_unnamed(std::string_view text);

// A start line seen across an axis turned by angle_deg: both ends rotated (x' = x cos a - y sin a,
// y' = x sin a + y cos a); the end with the smaller y' is low (the first on a tie), the foot is the
// point under the high end at the low end's y'. Points in the unrotated frame; extent = y' high - y' low.
struct LineExtentPoint {
  double x = 0;
  double y = 0;
  bool operator==(const LineExtentPoint&) const = default;
};
struct LineExtent {
  LineExtentPoint low;
  LineExtentPoint high;
  LineExtentPoint foot;
  double extent = 0;
};
LineExtent line_extent_across_axis(double ax, double ay, double bx, double by, double angle_deg);

// Column lookups through the (kind, key) index; keys as passed, callers normalise.
const ResidentColumn* find_column(const ResidentLog& log, ColumnKind kind, std::string_view key);
const ResidentColumn* find_core_column(const ResidentLog& log, std::string_view key);
const ResidentColumn* lookup_column_fallback(const ResidentLog& log, std::string_view first, std::string_view second);
const ResidentColumn* resolve_value_column(const ResidentLog& log, std::string_view requested_key,
                                           std::optional<std::string_view> resolved_key);
// Adds every normalised key `resolve_value_column` (with no resolved key) could find in the log: its
// columns' keys and the aliases it reads. A key not among them resolves to nothing there; the views
// live as long as the log's column index.
void add_resolvable_value_keys(const ResidentLog& log, std::unordered_set<std::string_view>& keys);

}  // namespace bw::core
