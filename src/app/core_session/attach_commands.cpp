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

// Attaches a cached log in two stages: arguments are read first, then a callback given to
// bridge_async loads the entry and calls with_slot for the attach. A bad argument is answered
// directly, a failed cache step becomes a session-unavailable host error with its detail text, and
// the attach's own result is passed on unchanged.
constexpr std::string_view kCommand = "core_session_attach_kf2_v4_cache_entry_packed";
constexpr std::string_view kTaskFailedPrefix = "KF2 v4 attach task failed: ";

host::BrightwakeCoreSessionHostError unavailable(std::string detail) {
  return session_bridge::build_session_host_error(host::op::kAttachKf2V4Packed, host::host_code::kSessionUnavailable,
                                                  std::move(detail));
}

Reply attach_entry(App& app, const CommandCall& call) {
  const Args args(call);
  auto name = args.string("entryName");
  if (!name) return Reply::error(name.error());
  auto log_id = args.optional_string("logId");
  if (!log_id) return Reply::error(log_id.error());
  // Two layers: a failed read is an error, while an absent argument is a success holding an empty
  // optional, which gets its default further down.
  auto budget = args.read_optional<std::uint64_t>("decodedCacheBudgetBytes");
  if (!budget) return Reply::error(budget.error());
  auto keep = args.read_optional<std::vector<std::string>>("keepKeys");
  if (!keep) return Reply::error(keep.error());

  return session_bridge::bridge_async(app, host::op::kAttachKf2V4Packed, kTaskFailedPrefix, [&](auto with_slot) -> host::HostResult<Bytes> {
    // The entry is read and unwrapped before the lock is taken.
    auto dir = resolve_kf2_cache_dir(app);
    if (!dir) return fail(unavailable(std::move(dir).error()));
    auto stored = read_kf2_cache_entry_bytes(*dir, *name);
    if (!stored) return fail(unavailable(std::move(stored).error()));
    auto bytes = unwrap_compressed_cache_entry(std::move(stored).value());
    if (!bytes) return fail(unavailable(std::move(bytes).error()));
    // With no budget named this gives 134217728; a request for 1073741824 is cut to 536870912;
    // zero stays zero, as there is no lower bound.
    const std::uint64_t decoded_budget =
        std::min(budget->value_or(kDefaultAttachDecodedCacheBudget), kMaxAttachDecodedCacheBudget);
    return with_slot([&](host::ResidentSlot& slot) {
      // The bytes, log id and keys are moved out here, so this callback can do its work only once;
      // a retry would attach emptied values.
      return host::attach_kf2_v4_packed(slot, {std::move(bytes).value(), std::move(*log_id), decoded_budget,
                                               std::move(*keep)});
    });
  });
}

}  // namespace

void register_attach_commands(CommandTable& table) {
  // Must name the same operation and prefix as the bridge_async call in attach_entry, so both
  // kinds of failure read alike.
  table.add(kCommand, attach_entry, session_bridge::task_abnormal_end(host::op::kAttachKf2V4Packed, kTaskFailedPrefix));
}

}  // namespace bw::app
