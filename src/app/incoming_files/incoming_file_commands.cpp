// The page's commands over incoming files: list, acknowledge and read a byte range.
#include "app/incoming_files/incoming_files.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"

namespace bw::app {

namespace {

// Lets the page list the pending batches, fetch file bytes by token and drop a batch once it is
// done with it. The three commands share the IncomingFiles state, and answer with this message
// when that state is absent. A token resolves only while its batch is pending, so reads must come
// before the acknowledgement.
constexpr const char* kUnavailable = "File handoff unavailable";

Reply list_batches(App& app, const CommandCall&) {
  IncomingFiles* files = app.state<IncomingFiles>();
  if (files == nullptr) return Reply::error(kUnavailable);
  auto text = incoming_log_batches(*files);
  if (!text) return Reply::error(text.error());
  return Reply::json_text(std::move(*text));
}

Reply acknowledge(App& app, const CommandCall& call) {
  auto id = Args(call).string("id");
  if (!id) return Reply::error(id.error());
  IncomingFiles* files = app.state<IncomingFiles>();
  if (files == nullptr) return Reply::error(kUnavailable);
  if (auto done = acknowledge_incoming_logs(*files, *id); !done) return Reply::error(done.error());
  // Success carries no data, so the page receives a JSON null.
  return Reply::json_text("null");
}

Reply read_range(App& app, const CommandCall& call) {
  const Args args(call);
  auto token = args.string("token");
  if (!token) return Reply::error(token.error());
  auto start = args.u64("start");
  if (!start) return Reply::error(start.error());
  auto end = args.u64("end");
  if (!end) return Reply::error(end.error());
  IncomingFiles* files = app.state<IncomingFiles>();
  if (files == nullptr) return Reply::error(kUnavailable);
  // The path is copied out under the lock and the lock ends with the inner block, so a slow disk
  // read does not hold up listing, acknowledging or publishing.
  std::optional<std::filesystem::path> path;
  {
    auto pending = files->pending.lock();
    if (!pending) return Reply::error(kUnavailable);
    for (const IncomingLogBatch& batch : **pending) {
      if ((path = find_incoming_file(batch, *token))) break;
    }
  }
  if (!path) return Reply::error("This file handoff has expired. Share the file again.");
  // The order test comes first because the subtraction is unsigned: start 10 and end 4 would wrap
  // to a huge length. A range of exactly kMaxIncomingRangeBytes is still allowed, and an empty one
  // too.
  if (*end < *start || *end - *start > kMaxIncomingRangeBytes) return Reply::error("Invalid shared-file range");
  auto bytes = app.blocking_pool().run(
      [&path, s = *start, e = *end] { return read_shared_file_range(*path, s, e); });
  // Two layers of failure: the outer one means the pool run gave no result, the inner one carries
  // the message of the read itself.
  if (!bytes) return Reply::error("File handoff interrupted");
  if (!*bytes) return Reply::error(bytes->error());
  return Reply::bytes(std::move(*bytes).value());
}

}  // namespace

void register_incoming_file_commands(CommandTable& table) {
  table.add("incoming_log_batches", list_batches);
  table.add("acknowledge_incoming_logs", acknowledge);
  table.add("read_incoming_log", read_range, abnormal_message("File handoff interrupted"));
}

}  // namespace bw::app
