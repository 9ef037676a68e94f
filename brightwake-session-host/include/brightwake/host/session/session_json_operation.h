// The shape of a core operation on the loaded session that takes a request text and answers a
// record: decode, run, write.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::host {

// A record answered as its compact JSON text, written only when the answer is sent: a large answer
// is never held as text beside its record.
class RecordText {
 public:
  template <class T>
  static RecordText of(T record) {
    auto kept = std::make_shared<const T>(std::move(record));
    return RecordText([kept](json::TextSink& sink, Executor& executor) {
      json::write_contract_compact(*kept, sink, executor);
    });
  }
  void write(json::TextSink& sink, Executor& executor = sequential_executor()) const { write_(sink, executor); }

 private:
  explicit RecordText(std::function<void(json::TextSink&, Executor&)> write) : write_(std::move(write)) {}
  std::function<void(json::TextSink&, Executor&)> write_;
};

// Decodes the request, runs it on the session and answers the run's record.
template <class Request, class Run>
auto run_request_on_session(ResidentSlot& slot, std::string_view operation, std::string_view request_json, Run&& run)
    // The run may take the request over (move what it holds into its answer).
    -> HostResult<std::remove_cvref_t<decltype(*run(slot->session, std::declval<Request&>()))>> {
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<Request>(operation, request_json);
  if (!request) return std::move(request).failure();
  auto ran = run(slot->session, *request);
  if (!ran) return fail(host_error_from_core_error(operation, std::move(ran).error()));
  return std::move(ran).value();
}

template <class Request, class Run>
HostResult<std::string> run_on_session(ResidentSlot& slot, std::string_view operation, std::string_view request_json,
                                       Run&& run) {
  // The request is gone before the answer is written: a large one (a parsed document) is not held
  // beside the answer's text.
  auto result = run_request_on_session<Request>(slot, operation, request_json, std::forward<Run>(run));
  if (!result) return std::move(result).failure();
  return json::write_contract_compact(*result);
}

}  // namespace bw::host
