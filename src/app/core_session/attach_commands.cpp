// core_session_attach_kf2_v4_cache_entry_packed: the entry is read and unwrapped without the
// resident-session lock, which is then held only for the attach itself.
#include "app/core_session/attach_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/core_session/session_bridge.h"
#include "app/core_session/session_commands.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/attach_operations.h"
#include "brightwake/json/record.h"

namespace bw::app {
namespace {

constexpr std::string_view kCommand = "core_session_attach_kf2_v4_cache_entry_packed";
using session_bridge::kResidentLockPoisoned;
constexpr std::string_view kTaskFailedPrefix = "KF2 v4 attach task failed: ";

struct AttachWork {
  std::string entry_name;
  std::optional<std::string> log_id;
  std::optional<std::uint64_t> budget;
  std::optional<std::vector<std::string>> keep_keys;
};

Reply error_reply(const host::BrightwakeCoreSessionHostError& error) {
  return Reply::error_contract(json::write_contract_compact(error));
}

host::BrightwakeCoreSessionHostError unavailable(std::string detail) {
  return host::host_error_with_owned_detail(host::op::kAttachKf2V4Packed, host::host_code::kSessionUnavailable,
                                            std::move(detail));
}

host::HostResult<Bytes> bridge_attach_kf2_v4_packed(App& app, std::shared_ptr<Guarded<host::ResidentSlot>> resident,
                                                    AttachWork work) {
  auto dir = resolve_kf2_cache_dir(app);
  if (!dir) return fail(unavailable(std::move(dir).error()));
  auto stored = read_kf2_cache_entry_bytes(*dir, work.entry_name);
  if (!stored) return fail(unavailable(std::move(stored).error()));
  auto bytes = unwrap_compressed_cache_entry(std::move(stored).value());
  if (!bytes) return fail(unavailable(std::move(bytes).error()));
  const std::uint64_t budget = std::min(work.budget.value_or(kDefaultAttachDecodedCacheBudget), kMaxAttachDecodedCacheBudget);
  auto held = resident->lock();
  if (!held) return fail(unavailable(std::string(kResidentLockPoisoned)));
  return host::attach_kf2_v4_packed(**held, {std::move(bytes).value(), std::move(work.log_id), budget,
                                             std::move(work.keep_keys)});
}

Reply attach_entry(App& app, const CommandCall& call) {
  const Args args(call);
  AttachWork work;
  auto name = args.string("entryName");
  if (!name) return Reply::error(name.error());
  auto log_id = args.optional_string("logId");
  if (!log_id) return Reply::error(log_id.error());
  auto budget = args.read_optional<std::uint64_t>("decodedCacheBudgetBytes");
  if (!budget) return Reply::error(budget.error());
  auto keep = args.read_optional<std::vector<std::string>>("keepKeys");
  if (!keep) return Reply::error(keep.error());
  work = {std::move(*name), std::move(*log_id), *budget, std::move(*keep)};

  app.managed().manage<CoreSessionHostState>();
  std::shared_ptr<Guarded<host::ResidentSlot>> resident = app.state<CoreSessionHostState>()->resident;
  auto done = app.blocking_pool().run(
      [&app, resident, work = std::move(work)]() mutable { return bridge_attach_kf2_v4_packed(app, resident, std::move(work)); });
  if (!done) return error_reply(unavailable(std::string(kTaskFailedPrefix) + done.error()));
  if (!*done) return error_reply(done->error());
  return Reply::bytes(std::move(*done).value());
}

}  // namespace

void register_attach_commands(CommandTable& table) {
  table.add(kCommand, attach_entry, [](std::string_view reason) {
    return error_reply(unavailable(std::string(kTaskFailedPrefix) + std::string(reason)));
  });
}

}  // namespace bw::app
