// Opening saved-log bytes and attaching them to the resident session.
#include "brightwake/host/session/attach_operations.h"

#include <memory>
#include <utility>

#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {
namespace {

// Opens the saved-log bytes as a file object and attaches it to the loaded session, with all
// columns or only the requested keys. Both entry points check the slot first and then share this
// path; one returns the core's result as it is, the other encodes it as portable binary. The
// request is taken by value so that its bytes can be moved into the opened file.
HostResult<core::BrightwakeCoreKf2V4AttachResult> attach_loaded(ResidentSessionRecord& record,
                                                                Kf2V4AttachRequest request) {
  // The operation's own hold on the file ends on return; deferred columns keep theirs.
  auto opened = core::open_kf2_v4_bytes(std::move(request.bytes), request.decoded_cache_budget);
  if (!opened) {
    return fail(host_error_with_owned_detail(kAttachKf2V4Operation, host_code::kSessionUnavailable,
                                             std::move(opened).error()));
  }
  auto file = std::make_shared<const core::Kf2V4File>(std::move(opened).value());
  // A view of the text inside request, which lives until this function returns; only the bytes
  // have been moved out of it.
  std::optional<std::string_view> log_id;
  if (request.log_id) log_id = *request.log_id;
  // The presence of keep_keys decides, not its content: an empty set of keys still takes the
  // selective path.
  auto attached = request.keep_keys
                      ? core::attach_kf2_v4_selective(record.session, std::move(file), log_id, *request.keep_keys)
                      : core::attach_kf2_v4_all(record.session, std::move(file), log_id);
  if (!attached) return fail(host_error_from_core_error(kAttachKf2V4Operation, std::move(attached).error()));
  return std::move(attached).value();
}

}  // namespace

HostResult<core::BrightwakeCoreKf2V4AttachResult> attach_kf2_v4(ResidentSlot& slot, Kf2V4AttachRequest request) {
  if (!slot) return fail(session_not_loaded(kAttachKf2V4Operation));
  return attach_loaded(*slot, std::move(request));
}

HostResult<Bytes> attach_kf2_v4_packed(ResidentSlot& slot, Kf2V4AttachRequest request) {
  if (!slot) return fail(session_not_loaded(op::kAttachKf2V4Packed));
  auto attached = attach_loaded(*slot, std::move(request));
  // Failures from the shared path pass through unchanged and so carry the plain attach operation's
  // name.
  if (!attached) return attached.failure();
  auto encoded = core::encode_portable_binary(core::kf2_v4_attach_result_to_value(*attached));
  if (!encoded) {
    return fail(host_error_with_owned_detail(op::kAttachKf2V4Packed, host_code::kSerializationFailed,
                                             std::move(encoded).error()));
  }
  return std::move(encoded).value();
}

}  // namespace bw::host
