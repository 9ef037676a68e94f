// Thin command layer over the cache folder: read the arguments, call one store operation, reply.
#include "app/kf2/cache/cache_commands.h"

#include "app/kf2/cache/boat_repair.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_meta.h"
#include "app/kf2/cache/manifest.h"
#include "app/platform/file_manager.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::app {

namespace {

template <class T>
Reply record_reply(const Result<T>& r) {
  if (!r) return Reply::error(r.error());
  return Reply::json_text(json::write_contract_compact(*r));
}

Reply write_entry(App& app, const CommandCall& call) {
  auto name = read_kf2_cache_write_request(call);
  if (!name) return Reply::error(name.error());
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  return record_reply(write_kf2_cache_entry_bytes(*dir, *name, call.body->bytes));
}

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
  // Anything but an object would replace every stored field with nothing.
  if (!(*patched)->is_object()) {
    return Reply::error(args.invalid("patchedMeta", json::invalid_type_text(**patched, "a map")));
  }
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return Reply::error(dir.error());
  return record_reply(rewrite_kf2_cache_entry_metadata_file(*dir, *name, (*patched)->as_object()));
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
  auto limit = args.read_optional<std::uint32_t>("limit");
  if (!limit) return Reply::error(limit.error());
  auto deadline = args.read_optional<std::uint32_t>("deadlineMs");
  if (!deadline) return Reply::error(deadline.error());
  auto done = app.blocking_pool().run([&]() -> Result<Kf2CacheEntryMetaList> {
    auto dir = resolve_kf2_cache_dir(app);
    if (!dir) return dir.failure();
    return list_kf2_cache_entry_meta_blocking(*dir, limit->value_or(0), deadline->value_or(0));
  });
  if (!done) return Reply::error("Logs refresh could not finish.");
  return record_reply(*done);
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
  return record_reply(*done);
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
}

}  // namespace bw::app
