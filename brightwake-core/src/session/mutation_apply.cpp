// Single mutations: dispatch, the log commands, column, multiscale and auxiliary writes. Every
// refusal is decided before the first write, so a not-applied result leaves the session as it was.
#include "brightwake/core/session/mutation_apply.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>

#include "brightwake/core/maneuver/ordering.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/snapshot/log_metadata.h"
#include "brightwake/core/session/mutation_checks.h"
#include "brightwake/core/session/projection_mutation.h"
#include "brightwake/core/session/session_log_metadata.h"
#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/session/wind_annotation.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// `kLogNotFound` answers a handle that names no open log. `kNotApplied` is the general refusal,
// used where no narrower code such as "stale_log_length" is given.
constexpr std::string_view kLogNotFound = "log_not_found";
constexpr std::string_view kNotApplied = "mutation_not_applied";

// Keys whose change invalidates the suggested wind direction estimate.
constexpr std::array<std::string_view, 10> kSwdInputKeys = {"ts",      "sog",     "cog",      "hdg",         "heel",
                                                            "heading", "hdgtrue", "heel_deg", "gps_cog_deg", "heading_deg"};

// A copy of a buffer with every finite element moved by `offset`; others stay as they are.
TypedBuffer shifted_times(const TypedBuffer& buffer, double offset) {
  // An empty buffer, or one that holds something other than doubles, is handed back as it is.
  // Otherwise the times are copied and the old buffer is left alone. With an offset of 500, {1000,
  // NaN, 2000} becomes {1500, NaN, 2500}.
  const auto* times = buffer ? std::get_if<std::vector<double>>(buffer.get()) : nullptr;
  if (!times) return buffer;
  std::vector<double> out(*times);
  for (double& t : out) {
    if (std::isfinite(t)) t += offset;
  }
  return make_typed_buffer(std::move(out));
}

// Whether every finite element of a buffer of times, moved by `offset`, is a time a clock holds.
bool shifted_times_held(const TypedBuffer& buffer, double offset) {
  // Must accept what `shifted_times` leaves alone: an empty or non-double buffer passes, and so
  // does a non-finite element, since neither would be moved.
  const auto* times = buffer ? std::get_if<std::vector<double>>(buffer.get()) : nullptr;
  if (!times) return true;
  return std::all_of(times->begin(), times->end(),
                     [offset](double t) { return !std::isfinite(t) || holds_page_time(t + offset); });
}

// Commands that find a log's columns through its index only, never reading the list in order: a
// batch leaves the logs they write out of order until its end.
constexpr std::array<std::string_view, 11> kIndexOnlyCommands = {
    "setValueColumn",      "setDerivedColumn",      "setSubsetSeries",    "deleteValueColumn",
    "deleteDerivedColumn", "deleteSubsetSeries",    "setMultiscaleLevel", "deleteMultiscaleLevel",
    "setManeuverData",     "setWindAnnotations",    "updateMeta",
};

// Whether the key is among the log's value keys once its changes are merged.
bool holds_value_key(const ResidentLog& log, const std::string& key) {
  // A pending change outranks the sorted list in both directions: a key mapped to false counts as
  // gone although the list still has it, and one mapped to true counts as held although the list
  // lacks it.
  if (const auto change = log.value_key_changes.find(key); change != log.value_key_changes.end()) return change->second;
  return std::binary_search(log.value_keys.begin(), log.value_keys.end(), key);
}

void change_value_key(ResidentLog& log, const std::string& key, bool held) {
  // Setting a key to the state it already has records nothing, so rewriting an existing value
  // column does not by itself put the log out of order. Otherwise the sorted list stays untouched
  // and only the pending change is written.
  if (holds_value_key(log, key) == held) return;
  log.value_key_changes[key] = held;
  log.in_order = false;
}

// The key's multiscale value, or the end. The list is sorted by key but for the values a batch
// added out of order at its end (`multiscale_added`), found by their own index until the log is put
// in order.
template <typename Log>
auto multiscale_value_at(Log& log, std::string_view key) {
  // Relies on `multiscale_added` having exactly one entry for each value in the unsorted tail. For
  // keys {a, c, e, b} with b recorded at index 3, the binary search covers the first three;
  // looking up b stops at c, does not match, and is then answered by the index.
  const auto sorted_end = log.multiscale.end() - static_cast<std::ptrdiff_t>(log.multiscale_added.size());
  const auto at = std::lower_bound(log.multiscale.begin(), sorted_end, key,
                                   [](const ResidentMultiscaleValue& v, std::string_view k) { return v.key.compare(k) < 0; });
  if (at != sorted_end && at->key == key) return at;
  const auto added = log.multiscale_added.find(key);
  return added != log.multiscale_added.end() ? log.multiscale.begin() + static_cast<std::ptrdiff_t>(added->second)
                                             : log.multiscale.end();
}

// Empties the key's multiscale value, taken out when the log is put in order: an erase from the
// sorted list would move every value after it. True when there was one.
bool remove_multiscale_value(ResidentLog& log, std::string_view key) {
  // The mark in `emptied_multiscale` makes a second removal return false, so a value already
  // emptied is not reported as removed again. The value itself stays in the list, which also keeps
  // the positions stored in `multiscale_added` right.
  const auto at = multiscale_value_at(log, key);
  if (at == log.multiscale.end() || !log.emptied_multiscale.insert(at->key).second) return false;
  at->levels.clear();
  log.in_order = false;
  return true;
}

// Both counts come from the log's length and not from `values`, so the caller must pass exactly
// that many samples. `set_value_column` refuses any other size before it gets here.
ResidentColumn dense_column(const ResidentLog& log, std::string key, ColumnKind kind, std::vector<float> values) {
  ResidentColumn column;
  column.key = std::move(key);
  column.kind = kind;
  column.row_count = log.length;
  column.sample_count = log.length;
  column.values = make_typed_buffer(std::move(values));
  return column;
}

// Here the two counts differ: `row_count` is the log's length, `sample_count` the number of stored
// samples. A log of 1000 rows with 3 samples gives 1000 and 3. The lists are taken as given;
// `set_subset_series` checks their alignment first.
ResidentColumn subset_column(const ResidentLog& log, std::string key, std::span<const std::optional<float>> values,
                             std::vector<std::int32_t> indexes, std::vector<double> timestamps,
                             std::optional<json::Value> metadata) {
  ResidentColumn column;
  column.key = std::move(key);
  column.kind = ColumnKind::subset;
  column.storage_mode = StorageMode::piecewise_constant;
  column.row_count = log.length;
  column.sample_count = values.size();
  column.metadata = std::move(metadata);
  column.values = make_typed_buffer(f32_values(values));
  column.indexes = make_typed_buffer(std::move(indexes));
  column.timestamps = make_typed_buffer(std::move(timestamps));
  return column;
}

// The log's "wind" derived group, or the end.
template <typename Groups>
auto wind_group_of(Groups& groups) {
  // A template so that the same search serves the read-only log during the checks and the writable
  // one afterwards. The result is an iterator into `groups`, valid only until that list grows or
  // is sorted.
  return std::find_if(groups.begin(), groups.end(), [](const DerivedGroup& g) { return g.group == "wind"; });
}

// A handle may name a log closed since it was noted, which is skipped. A handle listed twice does
// no harm, because `in_order` is looked at again before any work is done.
void put_logs_in_order(ResidentSession& session, std::vector<std::uint64_t>& unordered) {
  for (std::uint64_t handle : unordered) {
    // Only a log this session's writes left out of order is touched, and it is this session's own.
    const ResidentLog* log = session.log_for_handle(handle);
    if (log != nullptr && !log->in_order) put_in_order(*session.mutable_log_for_handle(handle));
  }
  unordered.clear();
}

// One mutation against the session: the request, the counters before it and the lookups.
class Mutation {
 public:
  // The revisions are copied here, before any write, because each result is built from the
  // counters before and after. `key_` stays empty for commands that are not keyed. The session,
  // request and tidy lists are held by reference and must outlive the object.
  Mutation(ResidentSession& session, CoreSessionMutationRequest& request, BatchTidy& tidy)
      : session_(session), request_(request), tidy_(tidy), before_(session.revisions) {
    const MutationCommandInfo* info = mutation_command_info(request.command);
    if (info && info->keyed) key_ = normalize_value_key(request.key);
  }

  BrightwakeMutationResult run();

 private:
  const std::string& command() const { return request_.command; }

  // The open log named by `logHandle`, or none after writing the "log_not_found" result.
  const ResidentLog* lookup(BrightwakeMutationResult& refusal, std::string_view key) const {
    // A request without a handle is looked up as handle 0. For a handle closed earlier, the
    // refusal still carries the log's id, taken from `retired_handles`; for an unknown one the id
    // is empty.
    const std::uint64_t handle = request_.log_handle.value_or(0);
    if (const ResidentLog* log = session_.log_for_handle(handle)) return log;
    const auto retired = session_.retired_handles.find(handle);
    const std::string log_id = retired == session_.retired_handles.end() ? std::string() : retired->second;
    refusal = not_applied_mutation_result(command(), before_, log_id, key, kLogNotFound);
    return nullptr;
  }
  BrightwakeMutationResult refuse(const ResidentLog& log, std::string_view key, std::string_view code) const {
    return not_applied_mutation_result(command(), before_, log.log_id, key, code);
  }
  // Call only after `lookup` has found the log, since neither the handle nor the returned pointer
  // is checked. Asking for a writable log may copy it, so the methods do so only once a write is
  // certain.
  ResidentLog& writable() { return *session_.mutable_log_for_handle(*request_.log_handle); }
  // Names the log for ordering at the end when its writes left it out of order.
  void note_order(const ResidentLog& log) {
    // Comparing with the last entry alone is enough to keep a run of writes to one log from
    // growing the list. Repeats further back are harmless, as `put_logs_in_order` checks each
    // log's state.
    std::vector<std::uint64_t>& unordered = tidy_.unordered_logs;
    if (!log.in_order && (unordered.empty() || unordered.back() != log.handle)) unordered.push_back(log.handle);
  }
  // Reads the session's counters at the moment of the call, so every bump has to come before it or
  // the result would miss it.
  BrightwakeMutationResult changed(const std::string& log_id, ChangedKeys keys) const {
    return build_mutation_result_for_log(command(), before_, session_.revisions, log_id, std::move(keys));
  }
  void bump(std::initializer_list<std::string_view> names) { bump_revisions(session_.revisions, names); }

  BrightwakeMutationResult close_log();
  BrightwakeMutationResult upsert_log();
  BrightwakeMutationResult clear_logs();
  BrightwakeMutationResult update_log_metadata();
  BrightwakeMutationResult shift_log_time();
  BrightwakeMutationResult set_value_column(ColumnKind kind);
  BrightwakeMutationResult set_subset_series();
  BrightwakeMutationResult delete_value_column();
  BrightwakeMutationResult delete_keyed_column(ColumnKind kind);
  BrightwakeMutationResult set_multiscale_level();
  BrightwakeMutationResult delete_multiscale_level();
  BrightwakeMutationResult set_maneuver_data();
  BrightwakeMutationResult set_wind_annotations();

  ResidentSession& session_;
  CoreSessionMutationRequest& request_;  // owned by apply_mutation; the log snapshot is moved out
  BatchTidy& tidy_;  // what its writes leave for the end of the batch
  const RevisionSnapshot before_;
  std::string key_;  // normalised key of keyed commands
};

// The methods dereference the request's optional fields unchecked, so the request must already
// hold what its command needs. A name that matches nothing above falls through to the last call.
// "applyLocationCleanup" does not reach this point, as `apply_batch_mutation` handles it first.
BrightwakeMutationResult Mutation::run() {
  const std::string& c = command();
  if (c == "closeLog" || c == "removeLog") return close_log();
  if (c == "upsertLog") return upsert_log();
  if (c == "clearLogs") return clear_logs();
  if (c == "updateMeta") return update_log_metadata();
  if (c == "shiftLogTime") return shift_log_time();
  if (c == "setValueColumn") return set_value_column(ColumnKind::value);
  if (c == "setDerivedColumn") return set_value_column(ColumnKind::derived);
  if (c == "setSubsetSeries") return set_subset_series();
  if (c == "deleteValueColumn") return delete_value_column();
  if (c == "deleteDerivedColumn") return delete_keyed_column(ColumnKind::derived);
  if (c == "deleteSubsetSeries") return delete_keyed_column(ColumnKind::subset);
  if (c == "setMultiscaleLevel") return set_multiscale_level();
  if (c == "deleteMultiscaleLevel") return delete_multiscale_level();
  if (c == "setManeuverData") return set_maneuver_data();
  if (c == "setWindAnnotations") return set_wind_annotations();
  if (c == "recomputeCommonOrigin") return recompute_common_origin(session_, request_);
  if (c == "reprojectLogs") return reproject_logs(session_, request_, &tidy_.projections);
  if (c == "reconcileProjection") return reconcile_projection(session_, request_, &tidy_.projections);
  return finalize_open_projection_mutation(session_, request_, &tidy_.projections);
}

BrightwakeMutationResult Mutation::close_log() {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, "");
  if (!log) return refusal;
  // The handle, the id and the changed keys are taken out before the slot is reset, since that may
  // destroy the log `log` points to.
  const std::uint64_t handle = log->handle;
  const std::string log_id = log->log_id;
  ChangedKeys keys = log_changed_keys(*log);
  // Its slot stays empty until the batch is tidied: the logs after it keep their positions.
  const auto at_handle = session_.handle_index.find(handle);
  session_.logs[at_handle->second].reset();
  session_.handle_index.erase(at_handle);
  tidy_.closed_handles.push_back(handle);
  // The id's entry is removed only if it still points at this handle; an entry that leads to
  // another log must survive the close.
  if (const auto at = session_.log_id_index.find(log_id); at != session_.log_id_index.end() && at->second == handle) {
    session_.log_id_index.erase(at);
  }
  // Lets a later command that uses this handle be refused with the log's id, as `lookup` does.
  session_.retired_handles[handle] = log_id;
  invalidate_line_state(session_.lines);
  bump_seven_revisions(session_.revisions);
  return changed(log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::upsert_log() {
  // Copied first because the snapshot is moved into the builder below, while the id is still
  // needed for the refusals and the result.
  const std::string log_id = request_.log_snapshot->log_id;
  // The handle, the identity and the built log are all obtained before `commit_resident_log`, so
  // each of the three failures returns without having touched the session's logs.
  const HandleChoice choice = handle_for_log_id_or_next(session_, log_id);
  if (std::holds_alternative<HandleOverflow>(choice)) {
    return not_applied_mutation_result(command(), before_, log_id, "", "session_handle_overflow");
  }
  auto identity = next_resident_identity(session_);
  if (!identity) return not_applied_mutation_result(command(), before_, log_id, "", "resident_identity_overflow");
  // The visitor has to cover every alternative of the variant. The overflow case returned above,
  // so its 0 is never used as a handle.
  const std::uint64_t handle = std::visit(
      [](const auto& c) -> std::uint64_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, HandleOverflow>) return 0;
        else return c.handle;
      },
      choice);
  auto built = build_resident_log(std::move(*request_.log_snapshot), handle, std::move(*identity));
  if (!built) return not_applied_mutation_result(command(), before_, log_id, "", "session_decode_failed");
  ChangedKeys keys = log_changed_keys(*built);
  // The cursor moves on only when a new handle was given out. When the id already has a handle,
  // `next` stays empty and the commit is told of no new cursor.
  std::optional<std::uint64_t> next;
  if (const auto* fresh = std::get_if<NewHandle>(&choice)) next = fresh->next_cursor;
  commit_resident_log(session_, std::make_shared<const ResidentLog>(std::move(built).value()), next);
  bump_seven_revisions(session_.revisions);
  return changed(log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::clear_logs() {
  std::vector<std::string> log_ids;
  // Each slot is dereferenced without a null check. This holds because "clearLogs" is not an
  // index-only command, so `apply_batch_mutation` tidies the closed slots away before it runs.
  for (const ResidentLogPtr& log : session_.logs) {
    log_ids.push_back(log->log_id);
    session_.retired_handles[log->handle] = log->log_id;
  }
  // Gathered while the logs still exist; after the clear below there would be nothing left to
  // name.
  ChangedKeys keys = merge_changed_keys(session_.logs);
  session_.logs.clear();
  session_.log_order.clear();
  session_.handle_index.clear();
  session_.log_id_index.clear();
  session_.common_origin.reset();
  invalidate_line_state(session_.lines);
  bump_seven_revisions(session_.revisions);
  bump({"projectionRevision"});
  return build_mutation_result(command(), before_, session_.revisions, std::move(log_ids), std::move(keys));
}

BrightwakeMutationResult Mutation::update_log_metadata() {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, "");
  if (!log) return refusal;
  const json::Object& patch = request_.metadata_patch->as_object();
  // The log id index is keyed by the id: a patch may not move a log to another id.
  if (const json::Value* id = patch.find("logId"); id && !(id->is_string() && id->as_string() == log->log_id)) {
    return refuse(*log, "", kNotApplied);
  }
  LogMetadata metadata = apply_log_metadata_patch(log->metadata, *request_.metadata_patch);
  ChangedKeys keys;
  // Each member of the patch is reported, even if its value equals the one already held: no
  // comparison is made.
  for (const auto& member : patch) keys.metadata.push_back(member.key);
  const std::string log_id = log->log_id;
  writable().metadata = std::move(metadata);
  bump({"modelRevision", "metadataRevision"});
  return changed(log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::shift_log_time() {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, "");
  if (!log) return refusal;
  // Rounds to a whole number with halves going up: 2.5 becomes 3, -2.5 becomes -2, and both 0.4
  // and -0.5 become 0. An offset that rounds to 0 is refused, since it would move nothing.
  const double offset = std::floor(*request_.offset_ms + 0.5);
  if (offset == 0) return refuse(*log, "", "invalid_time_offset");
  // The caller states how many rows it believes the log has. A mismatch means it worked from
  // another state of the log, so its shift is not applied.
  if (*request_.expected_length != log->length) return refuse(*log, "ts", "stale_log_length");
  const ResidentColumn* ts = find_core_column(*log, "ts");
  if (!ts) return refuse(*log, "ts", "missing_ts_column");
  const auto* times = ts->values ? std::get_if<std::vector<double>>(ts->values.get()) : nullptr;
  // The time column must have one double for each row. Any other storage would make
  // `shifted_times` return the buffer unchanged or leave rows without a moved time.
  if (ts->storage_mode != StorageMode::dense || !times || times->size() != log->length) {
    return refuse(*log, "ts", "unaligned_ts_column");
  }
  // Every time the shift moves must stay one a clock holds.
  bool held = shifted_times_held(ts->values, offset);
  for (const ResidentColumn& column : log->columns) {
    if (column.storage_mode == StorageMode::piecewise_constant) held = held && shifted_times_held(column.timestamps, offset);
  }
  for (const ResidentMultiscaleValue& value : log->multiscale) {
    for (const ResidentMultiscaleLevel& level : value.levels) held = held && shifted_times_held(level.timestamps, offset);
  }
  if (!held) return refuse(*log, "ts", kTimeOutOfRangeCode);
  const std::string log_id = log->log_id;
  ResidentLog& target = writable();
  ChangedKeys keys;
  keys.columns.push_back("ts");
  for (ResidentColumn& column : target.columns) {
    // Only the "ts" column has its values moved. Other columns keep their samples, and those
    // stored by change points have just their timestamps replaced.
    if (column.kind == ColumnKind::core && column.key == "ts") {
      store_hydrated_buffers(column, shifted_times(column.values, offset), column.indexes, column.timestamps);
    } else if (column.storage_mode == StorageMode::piecewise_constant && column.timestamps) {
      // Change times are log times too: they move with "ts".
      store_hydrated_buffers(column, column.values, column.indexes, shifted_times(column.timestamps, offset));
      // The column is reported under its own kind, because the keys collected here decide below
      // which session counters move.
      switch (column.kind) {
        case ColumnKind::core: keys.columns.push_back(column.key); break;
        case ColumnKind::value: keys.values.push_back(column.key); break;
        case ColumnKind::derived: keys.derived.push_back(column.key); break;
        case ColumnKind::subset: keys.subsets.push_back(column.key); break;
      }
    }
  }
  // Each multiscale value is reported, so a log that holds at least one also moves
  // "multiscaleRevision".
  for (ResidentMultiscaleValue& value : target.multiscale) {
    for (ResidentMultiscaleLevel& level : value.levels) level.timestamps = shifted_times(level.timestamps, offset);
    keys.multiscale.push_back(value.key);
  }
  const ShiftLogTimeMetadataSnapshot& times_after = *request_.metadata_snapshot;
  const auto set_time = [&](const std::optional<double>& from, std::optional<double>& to, std::string_view name) {
    // A time the request leaves out is neither written nor reported. If all three are absent,
    // `keys.metadata` stays empty and "metadataRevision" does not move.
    if (!from) return;
    to = std::floor(*from + offset + 0.5);
    keys.metadata.emplace_back(name);
  };
  set_time(times_after.race_start_time, target.metadata.race_start_time, "raceStartTime");
  set_time(times_after.start_ts, target.metadata.start_ts, "startTs");
  set_time(times_after.end_ts, target.metadata.end_ts, "endTs");
  // This counter belongs to the log itself; the bumps that follow are the session's. Both levels
  // are kept, so a change here has to move both.
  bump_revision(target.revisions.projection_revision);
  bump({"modelRevision", "projectionRevision"});
  if (!keys.metadata.empty()) bump({"metadataRevision"});
  if (!keys.subsets.empty()) bump({"subsetRevision"});
  if (!keys.multiscale.empty()) bump({"multiscaleRevision"});
  return changed(log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::set_value_column(ColumnKind kind) {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, key_);
  if (!log) return refusal;
  // The samples arrive either as a ready buffer, as `form_column_buffer` leaves them, or as the
  // optional values. The buffer is looked at first because `values` is reset once it has been
  // formed.
  const std::size_t rows = request_.column_buffer ? request_.column_buffer->size() : request_.values->size();
  if (rows != log->length) return refuse(*log, key_, kNotApplied);
  ResidentLog& target = writable();
  ChangedKeys keys;
  bool multiscale_removed = false;
  // Levels stored under this key describe the samples about to be replaced, so they go with them.
  // A derived column that shares the key leaves them alone, as multiscale values are tied to value
  // columns only.
  if (kind == ColumnKind::value) multiscale_removed = remove_multiscale_value(target, key_);
  std::vector<float> values =
      request_.column_buffer ? std::move(*request_.column_buffer) : f32_values(*request_.values);
  put_column(target, dense_column(target, key_, kind, std::move(values)));
  // The log's derived counter moves for value columns too, although the session counts them
  // separately under "valueRevision" and "derivedRevision".
  bump_revision(target.revisions.derived_revision);
  if (kind == ColumnKind::value) change_value_key(target, key_, true);
  // Has to come after the last write that can leave the log out of order, here the column, the
  // multiscale value and the value key. Noted earlier, the log could miss its ordering at the end
  // of the batch.
  note_order(target);
  if (kind == ColumnKind::value) {
    bump({"modelRevision", "valueRevision"});
    if (multiscale_removed) bump({"multiscaleRevision"});
    keys.values.push_back(key_);
    if (multiscale_removed) keys.multiscale.push_back(key_);
  } else {
    bump({"modelRevision", "derivedRevision"});
    keys.derived.push_back(key_);
  }
  return changed(target.log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::set_subset_series() {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, key_);
  if (!log) return refusal;
  const auto& values = *request_.values;
  const auto& indexes = *request_.indexes;
  const auto& timestamps = *request_.timestamps;
  // The three lists must be equally long, with each index inside the log, each greater than the
  // one before, and each timestamp finite. For a log of 100 rows, {0, 5, 9} passes, while {0, 5,
  // 5} and {3, 7, 100} are refused. Three empty lists pass and store an empty series.
  bool aligned = values.size() == indexes.size() && values.size() == timestamps.size();
  for (std::size_t i = 0; aligned && i < indexes.size(); ++i) {
    // The sign is tested before the cast: -1 converted to an unsigned type would become a huge
    // number.
    aligned = indexes[i] >= 0 && static_cast<std::uint64_t>(indexes[i]) < log->length &&
              (i == 0 || indexes[i] > indexes[i - 1]) && std::isfinite(timestamps[i]);
  }
  if (!aligned) return refuse(*log, key_, kNotApplied);
  ResidentLog& target = writable();
  put_column(target, subset_column(target, key_, values, indexes, timestamps, request_.subset_metadata));
  note_order(target);
  bump_revision(target.revisions.derived_revision);
  bump({"modelRevision", "subsetRevision"});
  ChangedKeys keys;
  keys.subsets.push_back(key_);
  return changed(target.log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::delete_value_column() {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, key_);
  if (!log) return refusal;
  // Deleting a column that is not there is a refusal, not a silent success, so no counter moves
  // and no log is copied for it.
  if (!find_column(*log, ColumnKind::value, key_)) return refuse(*log, key_, kNotApplied);
  ResidentLog& target = writable();
  take_column(target, ColumnKind::value, key_);
  // A value column lives in three places: the column itself, the value keys and any multiscale
  // levels under the same key. All three are undone here, mirroring what `set_value_column` does.
  change_value_key(target, key_, false);
  const bool multiscale_removed = remove_multiscale_value(target, key_);
  note_order(target);
  bump_revision(target.revisions.derived_revision);
  bump({"modelRevision", "valueRevision"});
  ChangedKeys keys;
  keys.values.push_back(key_);
  if (multiscale_removed) {
    bump({"multiscaleRevision"});
    keys.multiscale.push_back(key_);
  }
  return changed(target.log_id, std::move(keys));
}

// Serves derived and subset columns, which need only the column removed. Value columns have their
// own method because of their value key and multiscale levels. Any kind other than derived is
// reported as a subset.
BrightwakeMutationResult Mutation::delete_keyed_column(ColumnKind kind) {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, key_);
  if (!log) return refusal;
  if (!find_column(*log, kind, key_)) return refuse(*log, key_, kNotApplied);
  ResidentLog& target = writable();
  take_column(target, kind, key_);
  note_order(target);
  bump_revision(target.revisions.derived_revision);
  ChangedKeys keys;
  if (kind == ColumnKind::derived) {
    bump({"modelRevision", "derivedRevision"});
    keys.derived.push_back(key_);
  } else {
    bump({"modelRevision", "subsetRevision"});
    keys.subsets.push_back(key_);
  }
  return changed(target.log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::set_multiscale_level() {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, key_);
  if (!log) return refusal;
  const MultiscaleLevelMutationPayload& payload = *request_.multiscale_level;
  // Only the range of the row indexes is checked, not their order. All are checked before the log
  // is made writable, so one bad index refuses the whole level.
  for (std::int32_t row : payload.row_indexes) {
    if (row < 0 || static_cast<std::uint64_t>(row) >= log->length) return refuse(*log, key_, kNotApplied);
  }
  ResidentLog& target = writable();
  // The request is the mutation's own: its lists become the level's buffers.
  upsert_multiscale_level(target, key_, std::string(trim(*request_.level_id)), std::move(*request_.multiscale_level),
                          *request_.updated_at_ms);
  note_order(target);
  bump({"modelRevision", "multiscaleRevision"});
  ChangedKeys keys;
  keys.multiscale.push_back(key_);
  return changed(target.log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::delete_multiscale_level() {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, key_);
  if (!log) return refusal;
  const std::string_view level_id = trim(*request_.level_id);
  const auto value = multiscale_value_at(*log, key_);
  // Looked up in the read-only log so that a refusal copies nothing. A value emptied earlier in
  // the batch is still found, but it has no levels and therefore counts as absent.
  const bool present =
      value != log->multiscale.end() && std::any_of(value->levels.begin(), value->levels.end(), [&](const auto& level) {
        return level.level_id == level_id;
      });
  if (!present) return refuse(*log, key_, kNotApplied);
  ResidentLog& target = writable();
  remove_multiscale_level(target, key_, level_id, *request_.updated_at_ms);
  note_order(target);
  bump({"modelRevision", "multiscaleRevision"});
  ChangedKeys keys;
  keys.multiscale.push_back(key_);
  return changed(target.log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::set_maneuver_data() {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, "");
  if (!log) return refusal;
  // Refused at the largest value because the plain increment below would wrap to 0, and the
  // revision would then seem to go backwards.
  if (log->maneuver_revision == kU64Max) return refuse(*log, "", "auxiliary_maneuver_revision_overflow");
  ResidentLog& target = writable();
  const auto& data = request_.maneuver_data;
  // Only an object without a "$brightwakeType" member is stored. Anything else, such as an absent
  // value, null or an array, clears the data instead. Both cases count as a change and move the
  // revision.
  if (data && data->is_object() && !data->as_object().contains("$brightwakeType")) {
    target.maneuver_data = std::make_shared<const json::Value>(*data);
  } else {
    target.maneuver_data.reset();
  }
  ++target.maneuver_revision;
  bump_revision(target.revisions.derived_revision);
  bump({"modelRevision", "maneuverRevision"});
  ChangedKeys keys;
  keys.maneuvers.emplace_back("maneuverData");
  return changed(target.log_id, std::move(keys));
}

BrightwakeMutationResult Mutation::set_wind_annotations() {
  BrightwakeMutationResult refusal;
  const ResidentLog* log = lookup(refusal, "");
  if (!log) return refusal;
  const bool has_annotations = request_.wind_annotations && !request_.wind_annotations->empty();
  // The counter is incremented only when annotations are written, so a request with derived keys
  // alone still goes through at the limit.
  if (has_annotations && log->annotation_revision == kU64Max) {
    return refuse(*log, "", "auxiliary_annotation_revision_overflow");
  }
  // Annotations always change the log, so they are written into it directly (the request's values
  // are moved: the request belongs to this mutation); an unchanged result must not copy the log.
  std::vector<std::string> changed_keys;
  if (has_annotations) {
    std::vector<PortableAnnotation>& annotations = writable().annotations;
    for (PortableAnnotation& a : *request_.wind_annotations) {
      json::Value value = compact_wind_annotation(a.key, std::move(a.value));
      // An existing key is overwritten in place and keeps its position; a new one goes on the end.
      // If the request names a key twice, the later value wins.
      const auto at = std::find_if(annotations.begin(), annotations.end(),
                                   [&](const PortableAnnotation& e) { return e.key == a.key; });
      if (at != annotations.end()) at->value = std::move(value);
      else annotations.push_back(PortableAnnotation{a.key, std::move(value)});
      changed_keys.push_back(a.key);
    }
    // Put in rank order once, when the batch is tidied: a sort on every write would grow with the
    // annotations held.
    std::vector<std::uint64_t>& annotated = tidy_.annotated_logs;
    if (annotated.empty() || annotated.back() != log->handle) annotated.push_back(log->handle);
  }
  std::optional<std::vector<std::string>> wind_group;  // the keys the group gains
  if (request_.wind_derived_keys) {
    std::vector<std::string> derived;
    // Names that normalise to nothing are dropped. The rest are sorted and made unique, which the
    // pending-key count and the creation of a new group below both depend on.
    for (const std::string& key : *request_.wind_derived_keys) {
      std::string normalised = normalize_wind_derived_key(key);
      if (!normalised.empty()) derived.push_back(std::move(normalised));
    }
    sort_unique(derived);
    // A group's keys are sorted and unique: only the keys it lacks are merged in.
    const auto group = wind_group_of(log->derived_groups);
    if (group != log->derived_groups.end()) {
      // During a batch the group's list is a sorted part followed by the keys added since. The set
      // kept for the log gives the length of that tail and answers lookups in it. With keys {a, c,
      // e, b} and b pending, a request for {b, d} leaves only d.
      const auto pending = tidy_.wind_keys_added.find(log->handle);
      const std::unordered_set<std::string>* added = pending != tidy_.wind_keys_added.end() ? &pending->second : nullptr;
      const auto sorted_end = group->keys.end() - static_cast<std::ptrdiff_t>(added != nullptr ? added->size() : 0);
      std::erase_if(derived, [&](const std::string& key) {
        return std::binary_search(group->keys.begin(), sorted_end, key) || (added != nullptr && added->contains(key));
      });
    }
    if (!derived.empty()) {
      wind_group = std::move(derived);
      changed_keys.emplace_back("derivedGroups.wind");
    }
  }
  // Reached with nothing to report only if no annotation was given and the group already holds
  // every requested key. Nothing has been written by then, so the log has not been copied.
  if (changed_keys.empty()) return unchanged_mutation_result(command(), before_);
  ResidentLog& target = writable();
  // Moves once for the mutation, however many annotations it carried.
  if (has_annotations) ++target.annotation_revision;
  if (wind_group) {
    const auto group = wind_group_of(target.derived_groups);
    if (group != target.derived_groups.end()) {
      // Merged in once, when the batch is tidied: a merge on every write would move every key held.
      std::unordered_set<std::string>& added = tidy_.wind_keys_added[target.handle];
      for (std::string& key : *wind_group) {
        // The set and the list must grow together, one entry each, since the set's size is later
        // used as the length of the unsorted tail. The copy goes into the set before the key is
        // moved away.
        added.insert(key);
        group->keys.push_back(std::move(key));
      }
    } else {
      // A new group starts with a sorted, unique list, so it needs no pending keys. The groups
      // themselves are kept sorted by name.
      target.derived_groups.push_back(DerivedGroup{"wind", std::move(*wind_group)});
      std::sort(target.derived_groups.begin(), target.derived_groups.end(),
                [](const DerivedGroup& a, const DerivedGroup& b) { return a.group < b.group; });
    }
  }
  bump_revision(target.revisions.derived_revision);
  bump({"modelRevision", "derivedRevision"});
  ChangedKeys keys;
  keys.derived = std::move(changed_keys);
  return changed(target.log_id, std::move(keys));
}

// The copy-on-write path of a location cleanup: the live session is replaced only on success.
MutationOutcome apply_location_cleanup_mutation(ResidentSession& session, const CoreSessionMutationRequest& request,
                                                const MutationServices& services) {
  const RevisionSnapshot before = session.revisions;
  if (!services.apply_location_cleanup) {
    return not_applied_mutation_result(request.command, before, "", "", kNotApplied);
  }
  // All work happens on this copy, so a failed hydration, a missing log or a refused cleanup
  // leaves the live session as it was. Nothing pending is copied along, because the batch is
  // tidied before this command runs.
  ResidentSession copy = session;
  if (services.hydrate_deferred_logs) {
    const std::uint64_t handle = *request.log_handle;
    auto hydrated = services.hydrate_deferred_logs(copy, std::span<const std::uint64_t>(&handle, 1));
    if (!hydrated) return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(hydrated).error()));
  }
  // Looked up only after hydration, which works on the copy and may change what the handle leads
  // to.
  ResidentLog* log = copy.mutable_log_for_handle(*request.log_handle);
  if (!log) {
    const auto retired = session.retired_handles.find(*request.log_handle);
    return not_applied_mutation_result(request.command, before,
                                       retired == session.retired_handles.end() ? "" : retired->second, "", kLogNotFound);
  }
  LocationCleanupOutcome outcome =
      services.apply_location_cleanup(*log, *request.expected_length, *request.removed_indexes);
  // A string is a refusal code. Whatever the cleanup had already done to the log is dropped
  // together with the copy.
  if (const auto* code = std::get_if<std::string>(&outcome)) {
    return not_applied_mutation_result(request.command, before, log->log_id, "", *code);
  }
  const std::string log_id = log->log_id;
  bump_seven_revisions(copy.revisions);
  bump_revision(copy.revisions.projection_revision);
  // Built from the copy's counters while `session` still holds the old state; the replacement
  // below is the last step that can affect either.
  BrightwakeMutationResult result = build_mutation_result_for_log(request.command, before, copy.revisions, log_id,
                                                                    std::get<ChangedKeys>(std::move(outcome)));
  reset_leg_cache(copy);
  session = std::move(copy);
  return result;
}

// The owners of the caches rebuild them on next use.
void drop_caches(ResidentSession& session, const MutationCacheDrops& drops) {
  if (drops.leg) reset_leg_cache(session);
  if (drops.swd_estimate) session.swd_cache = SwdCache{};
  if (drops.cross_log) session.cross_log_cache.reset();
  if (drops.spare_memory) session.cross_log_room.reset();
}

}  // namespace

// Expects a normalised key, because it is compared exactly with the list of input keys. The
// positional initialisers follow the field order of `MutationCacheDrops`, so reordering those
// fields would silently change what is dropped.
MutationCacheDrops mutation_cache_drops(std::string_view command, std::string_view key) {
  const bool swd_key = std::find(kSwdInputKeys.begin(), kSwdInputKeys.end(), key) != kSwdInputKeys.end();
  for (std::string_view c : {"closeLog", "removeLog", "clearLogs"}) {
    if (command == c) return {true, true, true, true};
  }
  for (std::string_view c : {"upsertLog", "updateMeta", "shiftLogTime", "reconcileProjection"}) {
    if (command == c) return {true, true, true};
  }
  for (std::string_view c : {"setValueColumn", "setDerivedColumn", "deleteValueColumn", "deleteDerivedColumn"}) {
    // For example, writing "sog" drops the leg cache and the estimate, "ts" also drops the
    // cross-log cache, and a key not in the list drops the leg cache alone.
    if (command == c) return {true, swd_key, key == "ts"};
  }
  if (command == "setSubsetSeries" || command == "deleteSubsetSeries") return {true, swd_key, false};
  // The remaining commands, such as those for multiscale levels, maneuver data and wind
  // annotations, drop only the leg cache.
  return {true, false, false};
}

// Runs one mutation as a batch of its own. The tidy step runs even when the mutation was refused,
// so the caller gets back a session with no closed slots or pending keys from it.
MutationOutcome apply_mutation(ResidentSession& session, CoreSessionMutationRequest request,
                               const MutationServices& services) {
  std::vector<SessionDiagnostic> problems = validate_mutation_request(request);
  if (!problems.empty()) return fail(std::move(problems));
  BatchTidy tidy;
  MutationOutcome outcome = apply_batch_mutation(session, std::move(request), services, tidy);
  tidy_batch(session, tidy);
  return outcome;
}

// Does not validate the request and may leave the session untidied. The caller validates
// beforehand, passes the same `tidy` to each mutation of the batch, and calls `tidy_batch` after
// the last one.
MutationOutcome apply_batch_mutation(ResidentSession& session, CoreSessionMutationRequest request,
                                     const MutationServices& services, BatchTidy& tidy) {
  const std::string_view command = request.command;
  if (command == "closeLog" || command == "removeLog") {
    // A closed log's changed keys name its columns in list order; the closed slots may wait.
    put_logs_in_order(session, tidy.unordered_logs);
  } else if (std::find(kIndexOnlyCommands.begin(), kIndexOnlyCommands.end(), command) == kIndexOnlyCommands.end()) {
    tidy_batch(session, tidy);
  }
  if (request.command == "applyLocationCleanup") return apply_location_cleanup_mutation(session, request, services);
  Mutation mutation(session, request, tidy);
  BrightwakeMutationResult result = mutation.run();
  // A refused or unchanged mutation keeps the caches, since nothing they were built from has
  // moved.
  if (result.changed) {
    const std::string key = mutation_command_info(request.command)->keyed ? normalize_value_key(request.key) : "";
    drop_caches(session, mutation_cache_drops(request.command, key));
  }
  return result;
}

// Settles what the writes put off. The lists it works through are emptied as they are done, so
// calling it again with no writes in between finds nothing more to order, merge or remove.
void tidy_batch(ResidentSession& session, BatchTidy& tidy) {
  std::vector<std::uint64_t>& annotated = tidy.annotated_logs;
  // A log can be listed more than once when writes alternate between logs; after this its
  // annotations are sorted just once.
  std::sort(annotated.begin(), annotated.end());
  annotated.erase(std::unique(annotated.begin(), annotated.end()), annotated.end());
  for (std::uint64_t handle : annotated) {
    ResidentLog* log = session.mutable_log_for_handle(handle);
    // The log may have been closed after it was annotated, in which case there is nothing left to
    // sort.
    if (log == nullptr) continue;
    // Stable: annotations of one rank stay in the order they were written.
    std::vector<PortableAnnotation>& annotations = log->annotations;
    std::stable_sort(annotations.begin(), annotations.end(), [](const auto& x, const auto& y) {
      return leg_section_rank(x.key) < leg_section_rank(y.key);
    });
  }
  annotated.clear();
  for (const auto& [handle, added] : tidy.wind_keys_added) {
    ResidentLog* log = session.mutable_log_for_handle(handle);
    if (log == nullptr) continue;
    std::vector<DerivedGroup>& groups = log->derived_groups;
    const auto group = wind_group_of(groups);
    // A set larger than the list would put `tail` before its beginning, so such a group is left as
    // it is.
    if (group == groups.end() || added.size() > group->keys.size()) continue;
    const auto tail = group->keys.end() - static_cast<std::ptrdiff_t>(added.size());
    // Only the tail is sorted, then merged into the part already in order. With two pending keys,
    // {a, c, e, d, b} becomes {a, c, e, b, d} and then {a, b, c, d, e}.
    std::sort(tail, group->keys.end());
    std::inplace_merge(group->keys.begin(), tail, group->keys.end());
  }
  tidy.wind_keys_added.clear();
  put_logs_in_order(session, tidy.unordered_logs);
  if (tidy.closed_handles.empty()) return;
  // Taking out the empty slots moves the logs behind them, so the positions in `handle_index` no
  // longer hold and are rebuilt below. With B closed, {A, null, C} becomes {A, C} and C moves from
  // position 2 to 1. The rebuild dereferences each slot and so must follow this erase.
  std::erase_if(session.logs, [](const ResidentLogPtr& log) { return log == nullptr; });
  // A set, so that each handle in the order is looked up quickly even when many logs were closed
  // in one batch.
  const std::set<std::uint64_t> closed(tidy.closed_handles.begin(), tidy.closed_handles.end());
  std::erase_if(session.log_order, [&](std::uint64_t handle) { return closed.contains(handle); });
  session.handle_index.clear();
  for (std::size_t i = 0; i < session.logs.size(); ++i) session.handle_index[session.logs[i]->handle] = i;
  tidy.closed_handles.clear();
}

// Converts the samples ahead of the mutation, which then only moves the buffer. Other commands are
// left alone; "setSubsetSeries" in particular reads `values` itself. A request that already has a
// buffer is unchanged, so a repeated call does nothing.
void form_column_buffer(CoreSessionMutationRequest& request) {
  if (request.command != "setValueColumn" && request.command != "setDerivedColumn") return;
  if (!request.values || request.column_buffer) return;
  request.column_buffer = f32_values(*request.values);
  request.values.reset();
}

void store_value_column(ResidentLog& log, std::string key, ColumnKind kind, std::span<const std::optional<float>> values) {
  store_value_column_buffer(log, std::move(key), kind, f32_values(values));
}

// Unlike the mutation path, this puts the log in order at once, because no batch will do it later.
// The number of values is not checked against the log's length, so the caller must see to that.
void store_value_column_buffer(ResidentLog& log, std::string key, ColumnKind kind, std::vector<float> values) {
  put_column(log, dense_column(log, std::move(key), kind, std::move(values)));
  put_in_order(log);
}

// The indexes and timestamps are stored unchecked. They have to meet the conditions
// `set_subset_series` tests: equal lengths, ascending indexes inside the log and finite times.
void store_subset_column(ResidentLog& log, std::string key, std::span<const std::optional<float>> values,
                         std::vector<std::int32_t> indexes, std::vector<double> timestamps,
                         std::optional<json::Value> metadata) {
  put_column(log, subset_column(log, std::move(key), values, std::move(indexes), std::move(timestamps), std::move(metadata)));
  put_in_order(log);
}

bool upsert_multiscale_level(ResidentLog& log, std::string_view key, const std::string& level_id,
                             MultiscaleLevelMutationPayload payload, double updated_at_ms) {
  ResidentMultiscaleLevel level;
  level.level_id = level_id;
  level.stride = payload.stride;
  level.length = payload.length;
  level.source = std::string(trim(payload.source));
  level.created_at_ms = payload.created_at_ms;
  level.timestamps = make_typed_buffer(std::move(payload.timestamps));
  level.values = make_typed_buffer(std::move(payload.values));
  level.row_indexes = make_typed_buffer(std::move(payload.row_indexes));
  const auto value = multiscale_value_at(log, key);
  if (value == log.multiscale.end()) {
    // A key that sorts last goes on the end; another waits there until the log is put in order: an
    // insert into the sorted list would move every value after it.
    const bool last = log.multiscale_added.empty() && (log.multiscale.empty() || log.multiscale.back().key < key);
    if (!last) {
      // The size before the push is the index the new value is about to get, so this has to run
      // before the `push_back` below.
      log.multiscale_added.emplace(std::string(key), log.multiscale.size());
      log.in_order = false;
    }
    log.multiscale.push_back(ResidentMultiscaleValue{std::string(key), updated_at_ms, {std::move(level)}});
    return true;
  }
  // A value emptied earlier in the batch is being filled again. Without taking its mark away, it
  // would still count as emptied when the log is put in order.
  log.emptied_multiscale.erase(value->key);
  // The levels are sorted by id.
  const auto existing =
      std::lower_bound(value->levels.begin(), value->levels.end(), level_id,
                       [](const ResidentMultiscaleLevel& l, const std::string& id) { return l.level_id < id; });
  // A level with the same id is replaced whole; a new one is inserted where the search stopped,
  // which keeps the ids sorted and unique.
  if (existing != value->levels.end() && existing->level_id == level_id) *existing = std::move(level);
  else value->levels.insert(existing, std::move(level));
  value->updated_at_ms = updated_at_ms;
  return true;
}

bool remove_multiscale_level(ResidentLog& log, std::string_view key, std::string_view level_id, double updated_at_ms) {
  const auto value = multiscale_value_at(log, key);
  if (value == log.multiscale.end()) return false;
  const std::size_t removed = std::erase_if(
      value->levels, [&](const ResidentMultiscaleLevel& level) { return level.level_id == level_id; });
  // With no such level the value's update time is left alone, so a failed removal changes nothing.
  if (removed == 0) return false;
  value->updated_at_ms = updated_at_ms;
  // When the last level goes, the value is only marked. Erasing it here would shift the values
  // behind it and spoil the positions held in `multiscale_added`.
  if (value->levels.empty()) {
    log.emptied_multiscale.insert(value->key);
    log.in_order = false;
  }
  return true;
}

}  // namespace bw::core
