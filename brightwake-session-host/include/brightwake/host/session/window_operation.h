// The steps of every simple packed window operation: read the request, one core call, the record's
// text beside its packed bytes.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/resident_session.h"
#include "brightwake/json/record.h"

namespace bw::host {

// `Read` turns the request text into the request record; `Build` gives the payload record, whose
// `packed` bytes are moved out as the payload section. A `Build` that splits its work into parts
// runs them on the executor.
template <auto Read, auto Build>
HostResult<PreparedPayload> prepare_window(ResidentSlot& slot, std::string_view operation, std::string_view request_json,
                                           Executor& executor = sequential_executor()) {
  if (!slot) return fail(session_not_loaded(operation));
  auto request = Read(request_json);
  if (!request) return fail(host_error_with_owned_detail(operation, host_code::kInvalidJson, std::move(request).error()));
  auto payload = [&] {
    if constexpr (std::is_invocable_v<decltype(Build), core::ResidentSession&, decltype(*request), Executor&>) {
      return Build(slot->session, *request, executor);
    } else {
      return Build(slot->session, *request);
    }
  }();
  if (!payload) return fail(host_error_from_core_error(operation, std::move(payload).error()));
  PreparedPayload prepared;
  prepared.metadata = json::write_contract_compact(*payload);
  prepared.payload = std::move(payload->packed);
  return prepared;
}

}  // namespace bw::host
