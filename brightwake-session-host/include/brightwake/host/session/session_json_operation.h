// The shape of a core operation on the loaded session that takes a request text and answers a
// record: decode, run, write.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"
#include "brightwake/json/record.h"

namespace bw::host {

template <class Request, class Run>
HostResult<std::string> run_on_session(ResidentSlot& slot, std::string_view operation, std::string_view request_json,
                                       Run&& run) {
  if (!slot) return fail(session_not_loaded(operation));
  // The request is gone before the answer is written: a large one (a parsed document) is not held
  // beside the answer's text.
  using Answer = std::remove_cvref_t<decltype(*run(slot->session, std::declval<const Request&>()))>;
  auto result = [&]() -> HostResult<Answer> {
    auto request = decode_request_json<Request>(operation, request_json);
    if (!request) return std::move(request).failure();
    auto ran = run(slot->session, *request);
    if (!ran) return fail(host_error_from_core_error(operation, std::move(ran).error()));
    return std::move(ran).value();
  }();
  if (!result) return std::move(result).failure();
  return json::write_contract_compact(*result);
}

}  // namespace bw::host
