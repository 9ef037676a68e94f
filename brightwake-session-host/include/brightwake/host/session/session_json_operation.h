// The shape of a core operation on the loaded session that takes a request text and answers a
// record: decode, run, write.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"
#include "brightwake/json/record.h"

namespace bw::host {

template <class Request, class Run>
HostResult<std::string> run_on_session(ResidentSlot& slot, std::string_view operation, std::string_view request_json,
                                       Run&& run) {
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<Request>(operation, request_json);
  if (!request) return request.failure();
  auto result = run(slot->session, std::move(request).value());
  if (!result) return fail(host_error_from_core_error(operation, std::move(result).error()));
  return json::write_contract_compact(*result);
}

}  // namespace bw::host
