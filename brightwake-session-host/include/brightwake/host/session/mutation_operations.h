// The session host's mutation operations: one mutation, an atomic batch from JSON text, and the
// same batch from its packed form, answered in the portable binary encoding.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/core/session/mutation_apply.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"
#include "brightwake/host/session/session_json_operation.h"

namespace bw::host {

// The work of other modules that mutations of the resident session run (deferred column loading).
core::MutationServices resident_mutation_services();

HostResult<std::string> apply_mutation(ResidentSlot& slot, std::string_view request_json);
// A long batch's checks run in parts on `executor`. Its answer is written as it is sent: the
// answer of 10,000 whole-log mutations runs to a hundred megabytes of text.
HostResult<RecordText> apply_atomic_mutation_batch(ResidentSlot& slot, std::string_view request_json,
                                                    Executor& executor = sequential_executor());
HostResult<Bytes> apply_atomic_mutation_batch_packed(ResidentSlot& slot, ByteSpan envelope);

}  // namespace bw::host
