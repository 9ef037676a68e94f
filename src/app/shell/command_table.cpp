// The command index and the table of registered handlers.
#include "app/shell/command_table.h"

#include <algorithm>
#include <array>

namespace bw::app {

namespace {

// Maps command names to their fixed traits and to the handlers registered for them. The index is
// constant and says how a command runs and what form its reply has; CommandTable adds a handler, a
// reply for abnormal ends and the argument form. Registration looks a name up in the index first,
// so a handler can exist only for an indexed name, and each entry points back to its index row.
// New rows must go in at their place in byte order, and the array size must grow with them.
constexpr std::array<CommandIndexEntry, 100> kCommandIndex{{
    {"abort_kf2_v4_import_stage", CommandKind::sync, ReplyForm::json},
    {"acknowledge_incoming_logs", CommandKind::inline_, ReplyForm::json},
    {"analyze_kf2_log_integrity_native", CommandKind::sync, ReplyForm::json},
    {"commit_kf2_v4_import_stage", CommandKind::sync, ReplyForm::json},
    {"compute_crosslog_derived_packed", CommandKind::sync, ReplyForm::json},
    {"compute_maneuver_roundings_packed", CommandKind::sync, ReplyForm::json},
    {"compute_maneuver_sailgp_invert_timing_packed", CommandKind::sync, ReplyForm::json},
    {"compute_maneuver_sailgp_transitions_packed", CommandKind::sync, ReplyForm::json},
    {"compute_maneuver_side_change_candidates_packed", CommandKind::sync, ReplyForm::json},
    {"core_session_aggregate_metrics", CommandKind::sync, ReplyForm::json},
    {"core_session_analyze_log_integrity", CommandKind::sync, ReplyForm::json},
    {"core_session_apply_analysis_control_intent", CommandKind::inline_, ReplyForm::json},
    {"core_session_apply_atomic_mutation_batch", CommandKind::sync, ReplyForm::json},
    {"core_session_apply_atomic_mutation_batch_packed", CommandKind::sync, ReplyForm::bytes},
    {"core_session_apply_lines_request", CommandKind::sync, ReplyForm::json},
    {"core_session_apply_mutation", CommandKind::sync, ReplyForm::json},
    {"core_session_attach_kf2_v4_cache_entry_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_build_boat_window_payload", CommandKind::async, ReplyForm::json},
    {"core_session_build_boxplot_window_payload", CommandKind::async, ReplyForm::json},
    {"core_session_build_distribution_window_payload", CommandKind::async, ReplyForm::json},
    {"core_session_build_export_document", CommandKind::sync, ReplyForm::json},
    {"core_session_build_maneuvers_window_payload", CommandKind::sync, ReplyForm::json},
    {"core_session_build_race_window_payload", CommandKind::async, ReplyForm::json},
    {"core_session_build_segments_window_payload", CommandKind::async, ReplyForm::json},
    {"core_session_build_table_export_document", CommandKind::sync, ReplyForm::json},
    {"core_session_build_table_window_payload", CommandKind::sync, ReplyForm::json},
    {"core_session_build_values_window_payload", CommandKind::sync, ReplyForm::json},
    {"core_session_build_video_window_payload", CommandKind::sync, ReplyForm::json},
    {"core_session_calculate_legs", CommandKind::inline_, ReplyForm::json},
    {"core_session_compute_auto_derived", CommandKind::inline_, ReplyForm::json},
    {"core_session_compute_crosslog_detached_packed", CommandKind::sync, ReplyForm::bytes},
    {"core_session_cut_kf2_v4_cache_entry_packed", CommandKind::inline_, ReplyForm::bytes},
    {"core_session_detect_offset_marks", CommandKind::sync, ReplyForm::json},
    {"core_session_get_selection_result", CommandKind::inline_, ReplyForm::json},
    {"core_session_host_manifest_json", CommandKind::sync, ReplyForm::json},
    {"core_session_info", CommandKind::sync, ReplyForm::json},
    {"core_session_inspect_graph_times", CommandKind::sync, ReplyForm::json},
    {"core_session_load_snapshot", CommandKind::sync, ReplyForm::json},
    {"core_session_log_handle_for_id", CommandKind::sync, ReplyForm::json},
    {"core_session_plan_location_cleanup", CommandKind::sync, ReplyForm::json},
    {"core_session_plan_race_cut", CommandKind::inline_, ReplyForm::json},
    {"core_session_plan_vkx_race_cut", CommandKind::sync, ReplyForm::json},
    {"core_session_prepare_compass_window", CommandKind::async, ReplyForm::json},
    {"core_session_prepare_graph_window_payload_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_prepare_maneuver_graph_window_payload_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_prepare_maneuver_track_window_payload_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_prepare_polar_window_payload_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_prepare_start_window_payload_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_prepare_track_window_payload_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_prepare_track_window_scene_source_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_prepare_xy_window_payload_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_read_incremental_projection_packed", CommandKind::sync, ReplyForm::bytes},
    {"core_session_read_maneuver_detail_v1_packed", CommandKind::sync, ReplyForm::bytes},
    {"core_session_read_metrics", CommandKind::sync, ReplyForm::json},
    {"core_session_read_projection_packed", CommandKind::sync, ReplyForm::bytes},
    {"core_session_read_projection_sources_packed", CommandKind::async, ReplyForm::bytes},
    {"core_session_read_value_registry", CommandKind::sync, ReplyForm::json},
    {"core_session_recompute_maneuvers_v1_json", CommandKind::sync, ReplyForm::json},
    {"core_session_recompute_wind", CommandKind::sync, ReplyForm::json},
    {"core_session_reduce_maneuver_selection", CommandKind::sync, ReplyForm::json},
    {"core_session_reduce_polar_filter_state", CommandKind::sync, ReplyForm::json},
    {"core_session_release", CommandKind::inline_, ReplyForm::json},
    {"core_session_resolve_sailing_classes", CommandKind::sync, ReplyForm::json},
    {"core_session_sailing_class_registry", CommandKind::sync, ReplyForm::json},
    {"diagnostics_consent_command", CommandKind::inline_, ReplyForm::json},
    {"encode_kf2_columnar_bytes", CommandKind::sync, ReplyForm::json},
    {"encode_kf2_v4_columnar_bytes", CommandKind::sync, ReplyForm::json},
    {"forget_video_media_file", CommandKind::sync, ReplyForm::json},
    {"get_kf2_cache_dir_state", CommandKind::async, ReplyForm::json},
    {"get_kf2_cache_manifest_stats", CommandKind::sync, ReplyForm::json},
    {"host_application_dispatch", CommandKind::sync, ReplyForm::json},
    {"host_application_load", CommandKind::sync, ReplyForm::json},
    {"host_application_runtime_state", CommandKind::sync, ReplyForm::json},
    {"host_application_snapshot", CommandKind::sync, ReplyForm::json},
    {"incoming_log_batches", CommandKind::inline_, ReplyForm::json},
    {"inspect_universal_csv_native", CommandKind::sync, ReplyForm::json},
    {"list_kf2_cache_entry_meta", CommandKind::async, ReplyForm::json},
    {"list_video_media_files", CommandKind::sync, ReplyForm::json},
    {"merge_import_sources_native", CommandKind::sync, ReplyForm::json},
    {"observability_get_diagnostics_state", CommandKind::sync, ReplyForm::json},
    {"observability_get_system_info", CommandKind::async, ReplyForm::json},
    {"observability_heartbeat", CommandKind::sync, ReplyForm::json},
    {"observability_record_stall_marker", CommandKind::sync, ReplyForm::json},
    {"observability_set_enabled", CommandKind::sync, ReplyForm::json},
    {"open_kf2_cache_dir", CommandKind::sync, ReplyForm::json},
    {"open_live_window", CommandKind::async, ReplyForm::error},
    {"parse_import_source_native", CommandKind::sync, ReplyForm::json},
    {"prepare_kf2_cache_entry_open_columnar_packed", CommandKind::sync, ReplyForm::json},
    {"prepare_saved_log_cache_entry_packed", CommandKind::async, ReplyForm::bytes},
    {"read_incoming_log", CommandKind::async, ReplyForm::bytes},
    {"read_kf2_cache_entry_binary", CommandKind::sync, ReplyForm::bytes},
    {"read_video_media_file_range", CommandKind::async, ReplyForm::bytes},
    {"remember_video_media_file", CommandKind::sync, ReplyForm::json},
    {"remove_kf2_cache_entry", CommandKind::sync, ReplyForm::json},
    {"reopen_video_media_file", CommandKind::sync, ReplyForm::json},
    {"rewrite_kf2_cache_entry_metadata", CommandKind::sync, ReplyForm::json},
    {"scan_kf2_cache_entry_meta", CommandKind::sync, ReplyForm::json},
    {"stage_kf2_v4_import", CommandKind::sync, ReplyForm::json},
    {"stat_kf2_cache_entry", CommandKind::sync, ReplyForm::json},
    {"write_kf2_cache_entry_binary", CommandKind::sync, ReplyForm::json},
}};

}  // namespace

std::span<const CommandIndexEntry> command_index() { return kCommandIndex; }

const CommandIndexEntry* find_index_entry(std::string_view name) {
  // lower_bound gives the first row not below the name, in about seven comparisons for 100 rows. A
  // row out of order could hide itself or others from this search. So could too few rows for the
  // array size, as the unfilled ones at the end would have empty names, which sort first.
  auto it = std::lower_bound(kCommandIndex.begin(), kCommandIndex.end(), name,
                             [](const CommandIndexEntry& e, std::string_view n) { return e.name < n; });
  // The row found may be only the next greater name: `open_live` lands on `open_live_window`, and
  // the equality test turns that into nullptr. The end test comes first because a name past the
  // last row has nothing to compare.
  return it != kCommandIndex.end() && it->name == name ? &*it : nullptr;
}

// Answers from its own list, without asking the index or the registered handlers, so it works
// before any command is registered. An unknown name gives false, the same answer as for a command
// that takes arguments.
bool takes_no_arguments(std::string_view name) {
  // The commands whose index row names no argument, in byte order.
  static constexpr std::array<std::string_view, 14> kWithoutArguments{
      "core_session_host_manifest_json",     "core_session_info",
      "core_session_read_projection_packed", "core_session_release",
      "core_session_sailing_class_registry", "get_kf2_cache_dir_state",
      "get_kf2_cache_manifest_stats",        "host_application_runtime_state",
      "host_application_snapshot",           "incoming_log_batches",
      "observability_get_diagnostics_state", "observability_get_system_info",
      "open_kf2_cache_dir",                  "open_live_window",
  };
  // The search needs the list sorted; a command added out of place could be reported as taking
  // arguments. Byte order puts `core_session_read_projection_packed` before
  // `core_session_release`, since `a` sorts before `l`.
  return std::binary_search(kWithoutArguments.begin(), kWithoutArguments.end(), name);
}

AbnormalEnd abnormal_message(std::string message) {
  // The closure owns the message, so it can be called long after the caller's string is gone, and
  // more than once. The reason it is given is dropped: the reply is the same text for every fault.
  return [message = std::move(message)](std::string_view) { return Reply::error(message); };
}

// Both checks come before anything is stored, so a refused registration leaves the entries as they
// were. It is not reported to the caller, so whoever fills the table has to look at
// registration_errors() to notice a misspelt name.
void CommandTable::add(std::string_view name, CommandHandler handler, AbnormalEnd on_abnormal_end,
                       ArgumentForm arguments, std::vector<ArgumentShape> argument_shapes) {
  // The pointer is kept in the entry; it stays good because the index is static and constant.
  const CommandIndexEntry* index = find_index_entry(name);
  if (index == nullptr) {
    errors_.push_back("not in the command index: " + std::string(name));
    return;
  }
  // The first handler stands. The map compares with std::less<>, so the view is looked up without
  // building a string.
  if (entries_.contains(name)) {
    errors_.push_back("registered twice: " + std::string(name));
    return;
  }
  // An empty std::function throws std::bad_function_call when invoked, so a default takes its
  // place and every stored entry has a callable one.
  if (!on_abnormal_end) {
    // The name is copied into the closure because the view may not outlive this call. For
    // `core_session_info` and the reason `out of range` the reply reads `Command core_session_info
    // ended abnormally: out of range`.
    on_abnormal_end = [command = std::string(name)](std::string_view reason) {
      return Reply::error("Command " + command + " ended abnormally: " + std::string(reason));
    };
  }
  // The shapes are stored whatever the argument form is; argument_shapes() shows them only for the
  // text form. Each shape holds a name view and a bare pointer, so what they refer to must outlive
  // the table.
  entries_.emplace(std::string(name), CommandEntry{index, std::move(handler), std::move(on_abnormal_end), arguments,
                                                   std::move(argument_shapes)});
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  // An indexed name without a handler gives nullptr just as an unknown one does; find_index_entry
  // tells the two apart. Map nodes do not move, so the pointer stays valid while more commands are
  // added.
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

bool CommandTable::reads_argument_text(std::string_view name) const {
  const CommandEntry* entry = find(name);
  return entry != nullptr && entry->arguments == ArgumentForm::text;
}

std::span<const ArgumentShape> CommandTable::argument_shapes(std::string_view name) const {
  const CommandEntry* entry = find(name);
  if (entry == nullptr || entry->arguments != ArgumentForm::text) return {};
  // The span views the entry's own vector, so it must not be used after the table is gone. It is
  // also empty for a text command registered without shapes, so emptiness does not tell the form;
  // reads_argument_text() does.
  return entry->argument_shapes;
}

bool CommandTable::lends_argument_strings(std::string_view name) const {
  const CommandEntry* entry = find(name);
  // An entry has one form, so this and reads_argument_text() are never both true for a name.
  return entry != nullptr && entry->arguments == ArgumentForm::lent;
}

std::vector<std::string> CommandTable::registered_names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  // The map's order makes the list come out in byte order, the same order as the index. The names
  // are copies and stay valid without the table.
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

}  // namespace bw::app
