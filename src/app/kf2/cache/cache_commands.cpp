// Thin command layer over the cache folder: read the arguments, call one store operation, reply.
#include "app/kf2/cache/cache_commands.h"

#include <chrono>

#include "app/kf2/cache/boat_repair.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_meta.h"
#include "app/kf2/cache/import_stage.h"
#include "app/kf2/cache/manifest.h"
#include "app/kf2/cache/open_preparation.h"
#include "app/platform/file_manager.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::app {

namespace {

// Taken by reference: a by-value copy here made gcc 12 report the moved value as maybe uninitialised.
template <class T>
Reply record_reply(Result<T>&& r) {
  if (!r) return Reply::error(r.error());
  return Reply::json_record(std::move(*r));
}

Reply write_entry(App& app, const CommandCall& call) { return record_reply(write_kf2_cache_entry_request(app, call)); }

Reply read_entry(App& app, const CommandCall& call) {
  auto name = Args(call).string("entryName");
  if (!name) return Reply::error(name.error());
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  auto bytes = read_kf2_cache_entry_bytes(*dir, *name);
  if (!bytes) return Reply::error(bytes.error());
  return Reply::bytes(std::move(*bytes));
}

Reply stat_entry(App& app, const CommandCall& call) {
  auto name = Args(call).string("entryName");
  if (!name) return Reply::error(name.error());
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  return record_reply(stat_kf2_cache_entry_file(*dir, *name));
}

Reply remove_entry(App& app, const CommandCall& call) {
  auto name = Args(call).string("entryName");
  if (!name) return Reply::error(name.error());
  auto valid = require_kf2_file_name(*name);
  if (!valid) return Reply::error(valid.error());
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  auto removed = remove_kf2_cache_entry_file(*dir, *valid);
  if (!removed) return Reply::error(removed.error());
  return Reply::json_text("null");
}

Reply scan_entry_meta(App& app, const CommandCall& call) {
  auto name = Args(call).string("entryName");
  if (!name) return Reply::error(name.error());
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  return record_reply(scan_kf2_cache_entry_metadata(*dir, *name));
}

Reply rewrite_entry_meta(App& app, const CommandCall& call) {
  const Args args(call);
  auto name = args.string("entryName");
  if (!name) return Reply::error(name.error());
  auto patched = args.value("patchedMeta");
  if (!patched) return Reply::error(patched.error());
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  return record_reply(rewrite_kf2_cache_entry_metadata_file(*dir, *name, **patched, app.blocking_pool()));
}

Reply manifest_stats(App& app, const CommandCall&) {
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  return record_reply(compute_kf2_cache_manifest_stats(*dir));
}

Reply open_cache_dir(App& app, const CommandCall&) {
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  auto opened = open_in_file_manager(*dir);
  if (!opened) return Reply::error("Failed to open KF2 cache directory: " + opened.error());
  return Reply::json_text("null");
}

Reply list_entry_meta(App& app, const CommandCall& call) {
  const Args args(call);
  auto limit = args.optional_whole_u32("limit");
  if (!limit) return Reply::error(limit.error());
  auto deadline = args.optional_whole_u32("deadlineMs");
  if (!deadline) return Reply::error(deadline.error());
  auto done = app.blocking_pool().run([&]() -> Result<Kf2CacheEntryMetaList> {
    auto dir = resolve_kf2_cache_dir(app);
    if (!dir) return dir.failure();
    return list_kf2_cache_entry_meta_blocking(*dir, limit->value_or(0), deadline->value_or(0));
  });
  if (!done) return Reply::error("Logs refresh could not finish.");
  return record_reply(std::move(*done));
}

Reply cache_dir_state(App& app, const CommandCall&) {
  auto done = app.blocking_pool().run([&]() -> Result<Kf2CacheDirState> {
    auto dir = resolve_kf2_cache_dir(app);
    if (!dir) return dir.failure();
    Kf2CacheDirState state;
    auto repaired = repair_boat_numbers(*dir);
    if (!repaired) state.boatNumberRepairError = repaired.error();
    return state;
  });
  if (!done) return Reply::error("Saved log number repair could not finish.");
  return record_reply(std::move(*done));
}

Reply prepare_open_columnar(App& app, const CommandCall& call) {
  const Args args(call);
  auto name = args.string("entryName");
  if (!name) return Reply::error(name.error());
  auto keep = args.read_optional<std::vector<std::string>>("keepKeys");
  if (!keep) return Reply::error(keep.error());
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  return record_reply(prepare_kf2_cache_entry_open_columnar(*dir, *name, *keep, app.blocking_pool()));
}

Reply prepare_saved_log(App& app, const CommandCall& call) {
  auto name = Args(call).string("entryName");
  if (!name) return Reply::error(name.error());
  const auto enqueued = std::chrono::steady_clock::now();
  auto done = app.blocking_pool().run([&]() -> Result<Bytes> {
    auto dir = resolve_kf2_cache_dir(app);
    if (!dir) return dir.failure();
    return prepare_saved_log_open_blocking(*dir, *name, enqueued);
  });
  if (!done) return Reply::error(done.error());
  if (!*done) return Reply::error(done->error());
  return Reply::bytes(std::move(**done));
}

Kf2ImportStageState& import_stage_state(App& app) {
  // Start-up registers it; an app built without start-up gets it here (registering again is a no-op).
  app.managed().manage<Kf2ImportStageState>();
  return *app.state<Kf2ImportStageState>();
}

Reply stage_import(App& app, const CommandCall& call) {
  const auto started = std::chrono::steady_clock::now();
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  Kf2ImportStageState& state = import_stage_state(app);
  // The sweep runs before the body is looked at, so a refused body still clears orphans.
  if (auto recovered = ensure_kf2_import_recovery(state, *dir); !recovered) return Reply::error(recovered.error());
  if (!call.has_body()) return Reply::error("KF2 import requires a raw binary IPC body; JSON byte arrays are forbidden.");
  if (call.body->bytes.empty()) return Reply::error("KF2 import bytes are empty.");
  return record_reply(stage_kf2_v4_import_files(state, *dir, call.body->bytes, started));
}

Reply commit_import(App& app, const CommandCall& call) {
  const Args args(call);
  auto stage_id = args.string("stageId");
  if (!stage_id) return Reply::error(stage_id.error());
  auto name = args.string("entryName");
  if (!name) return Reply::error(name.error());
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  return record_reply(commit_kf2_v4_import_stage_files(import_stage_state(app), *dir, *stage_id, *name));
}

Reply abort_import(App& app, const CommandCall& call) {
  auto stage_id = Args(call).string("stageId");
  if (!stage_id) return Reply::error(stage_id.error());
  auto aborted = abort_kf2_v4_import_stage_files(import_stage_state(app), *stage_id);
  if (!aborted) return Reply::error(aborted.error());
  return Reply::json_text(*aborted ? "true" : "false");
}

}  // namespace

void register_kf2_cache_commands(CommandTable& table) {
  table.add("write_kf2_cache_entry_binary", write_entry);
  table.add("read_kf2_cache_entry_binary", read_entry);
  table.add("stat_kf2_cache_entry", stat_entry);
  table.add("remove_kf2_cache_entry", remove_entry);
  table.add("scan_kf2_cache_entry_meta", scan_entry_meta);
  table.add("rewrite_kf2_cache_entry_metadata", rewrite_entry_meta);
  table.add("get_kf2_cache_manifest_stats", manifest_stats);
  table.add("open_kf2_cache_dir", open_cache_dir);
  table.add("list_kf2_cache_entry_meta", list_entry_meta, abnormal_message("Logs refresh could not finish."));
  table.add("get_kf2_cache_dir_state", cache_dir_state, abnormal_message("Saved log number repair could not finish."));
  table.add("prepare_kf2_cache_entry_open_columnar_packed", prepare_open_columnar);
  table.add("prepare_saved_log_cache_entry_packed", prepare_saved_log,
            [](std::string_view reason) { return Reply::error(std::string(reason)); });
  table.add("stage_kf2_v4_import", stage_import);
  table.add("commit_kf2_v4_import_stage", commit_import);
  table.add("abort_kf2_v4_import_stage", abort_import);
}

}  // namespace bw::app
