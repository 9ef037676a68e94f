// The page's commands over remembered media files: remember, reopen, forget, list and range reads.
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "app/video_media/video_media_registry.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

constexpr const char* kMediaUnavailable = "video media registry is unavailable";
constexpr const char* kNotFound = "media reference was not found";
// Used both when the pool job that reads ends abnormally and at registration, so the page sees one
// text for either.
constexpr const char* kRangeNotRead = "media range could not be read";

Reply reference_reply(Result<VideoMediaReference> reference) {
  if (!reference) return Reply::error(reference.error());
  return Reply::json_text(json::write_contract_compact(*reference));
}

// Runs `work(registry_path, registry)` under the registry's locks, of this process and of the data
// folder, with the registry loaded afresh.
template <class Work>
auto with_registry(App& app, Work work) -> decltype(work(std::declval<const std::filesystem::path&>(),
                                                         std::declval<VideoMediaRegistry&>())) {
  // The order is fixed: the lock within the process, then the one on the data folder, then the
  // load, so that no other holder of these locks can change the file between loading and saving.
  // Each step that fails returns its own failure and `work` is not run.
  VideoMediaRegistryState* state = app.state<VideoMediaRegistryState>();
  if (state == nullptr) return fail(kMediaUnavailable);
  auto held = state->lock.lock();
  if (!held) return fail(kMediaUnavailable);
  auto path = video_media_registry_path(app);
  if (!path) return path.failure();
  // Both lock objects are named locals so that they last until `work` has returned; they are
  // released in reverse order.
  auto folder_held = lock_video_media_registry(*path);
  if (!folder_held) return folder_held.failure();
  auto registry = load_video_media_registry(*path);
  if (!registry) return registry.failure();
  // The registry is a local of this call. `work` must save any change itself and must not return
  // references into it.
  return work(*path, *registry);
}

Reply remember(App& app, const CommandCall& call) {
  const Args args(call);
  auto id_arg = args.string("persistentId");
  if (!id_arg) return Reply::error(id_arg.error());
  auto path_arg = args.string("path");
  if (!path_arg) return Reply::error(path_arg.error());
  // The id is checked before the file, so a call with both wrong is told about the id.
  auto id = check_media_id(*id_arg);
  if (!id) return Reply::error(id.error());
  auto canonical = check_media_file(*path_arg);
  if (!canonical) return Reply::error(canonical.error());
  // The scope is asked about the checked path, not the text the page sent. Remembering does not
  // widen the scope; only reopen() does that.
  if (!app.fs_scope().allows(*canonical)) return Reply::error("media file was not selected by the user");
  return reference_reply(with_registry(
      app, [&](const std::filesystem::path& file, VideoMediaRegistry& registry) -> Result<VideoMediaReference> {
        // The limit applies to new ids only: in a full registry a known id can still be pointed at
        // another file, while an unknown one is refused.
        if (!registry.entries.contains(*id) && registry.entries.size() >= kMaxVideoMediaEntries) {
          return fail("video media registry is full");
        }
        // Changes only the copy in memory, so if the save below fails the new entry is dropped
        // with it.
        registry.entries[*id] = canonical->native();
        if (auto saved = save_video_media_registry(file, registry); !saved) return saved.failure();
        return build_video_media_reference(*canonical, *id);
      }));
}

Reply reopen(App& app, const CommandCall& call) {
  auto id_arg = Args(call).string("persistentId");
  if (!id_arg) return Reply::error(id_arg.error());
  auto id = check_media_id(*id_arg);
  if (!id) return Reply::error(id.error());
  return reference_reply(
      with_registry(app, [&](const std::filesystem::path&, VideoMediaRegistry& registry) -> Result<VideoMediaReference> {
        auto found = registry.entries.find(*id);
        if (found == registry.entries.end()) return fail(kNotFound);
        // The stored path is checked again on each reopen, since the file may have changed or gone
        // after it was remembered.
        auto canonical = check_remembered_media_file(found->second);
        if (!canonical) return canonical.failure();
        // Access is granted only after the id was found and its file passed the check, so a failed
        // reopen leaves both scopes as they were.
        app.asset_scope().allow_file(*canonical);
        app.fs_scope().allow_file(*canonical);
        return build_video_media_reference(*canonical, *id);
      }));
}

Reply forget(App& app, const CommandCall& call) {
  auto id_arg = Args(call).string("persistentId");
  if (!id_arg) return Reply::error(id_arg.error());
  auto id = check_media_id(*id_arg);
  if (!id) return Reply::error(id.error());
  auto removed = with_registry(app, [&](const std::filesystem::path& file, VideoMediaRegistry& registry) -> Result<bool> {
    // An unknown id is no error: the answer is false and the file is not written again.
    if (registry.entries.erase(*id) == 0) return false;
    if (auto saved = save_video_media_registry(file, registry); !saved) return saved.failure();
    return true;
  });
  // Two levels: `removed` itself tells whether the registry work succeeded, `*removed` whether an
  // entry was erased. Only the first can turn into a rejection.
  if (!removed) return Reply::error(removed.error());
  return Reply::json_text(*removed ? "true" : "false");
}

Reply list(App& app, const CommandCall& call) {
  auto paths = Args(call).strings("paths");
  if (!paths) return Reply::error(paths.error());
  // Works from the file-system scope and the given paths alone, so it takes no registry lock.
  auto found = list_video_media_files_under(app.fs_scope(), *paths);
  if (!found) return Reply::error(found.error());
  return Reply::json_text(json::write_contract_compact(*found));
}

Reply read_media_range_command(App& app, const CommandCall& call) {
  const Args args(call);
  auto id_arg = args.string("persistentId");
  if (!id_arg) return Reply::error(id_arg.error());
  auto start = args.u64("start");
  if (!start) return Reply::error(start.error());
  auto end = args.u64("end");
  if (!end) return Reply::error(end.error());
  auto id = check_media_id(*id_arg);
  if (!id) return Reply::error(id.error());
  // The order test comes first because the subtraction is unsigned: start 10 and end 4 would wrap
  // to a huge number. Equal bounds pass, and so does a length of exactly kMaxMediaRangeBytes.
  if (*end < *start || *end - *start > kMaxMediaRangeBytes) return Reply::error("media range is invalid");
  auto path = with_registry(app, [&](const std::filesystem::path&, VideoMediaRegistry& registry) -> Result<std::filesystem::path> {
    auto found = registry.entries.find(*id);
    if (found == registry.entries.end()) return fail(kNotFound);
    // Returns the path by value, since the registry it was found in ends with with_registry().
    return check_remembered_media_file(found->second);
  });
  if (!path) return Reply::error(path.error());
  // The lock is released: a long read does not hold up the other registry commands.
  auto bytes = app.blocking_pool().run([&path, s = *start, e = *end] { return read_media_range(*path, s, e); });
  // The outer result fails when the job threw; its task text is replaced by the fixed message. The
  // inner one is the read's own failure, whose text is passed on.
  if (!bytes) return Reply::error(kRangeNotRead);
  if (!*bytes) return Reply::error(bytes->error());
  return Reply::bytes(std::move(*bytes).value());
}

}  // namespace

void register_video_media_commands(CommandTable& table) {
  table.add("remember_video_media_file", remember);
  table.add("reopen_video_media_file", reopen);
  table.add("forget_video_media_file", forget);
  table.add("list_video_media_files", list);
  table.add("read_video_media_file_range", read_media_range_command, abnormal_message(kRangeNotRead));
}

}  // namespace bw::app
