// The binary projection operations: decode the portable binary request, call the core, and encode
// the answer once into the buffer that is handed back.
#include "brightwake/host/session/projection_operations.h"

#include <string>
#include <string_view>
#include <utility>

#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/core/session/incremental_projection.h"
#include "brightwake/core/session/maneuver_detection/maneuver_detail_read.h"
#include "brightwake/core/session/projection_read_request.h"
#include "brightwake/core/session/projection_source_batch.h"
#include "brightwake/core/session/read_projection.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

namespace {

// Serves four binary reads of the resident session. Requests pass through decode_packed_request,
// which turns bytes into a value and the value into a typed request, and answers pass through
// encode_answer, except for the projection sources, whose core call already yields bytes. Each
// read checks the slot before it looks at the request, so an empty slot is what gets reported even
// when the bytes are malformed too.
constexpr std::string_view kIncrementalRequestInvalidCode = "incremental_projection_request_invalid";

// Steps shared by the portable binary readers: decode the value, then read it as the request.
template <class Request, class Reader>
HostResult<Request> decode_packed_request(std::string_view operation, ByteSpan bytes, Reader read) {
  // Two stages can fail here: bytes that are no valid portable binary, and a valid value that the
  // reader does not accept. Both come out as kInvalidBinary, so just the detail text tells them
  // apart.
  auto value = core::decode_portable_binary(bytes);
  if (!value) return fail(host_error_with_owned_detail(operation, host_code::kInvalidBinary, std::move(value).error()));
  auto request = read(std::move(value).value());
  if (!request) {
    return fail(host_error_with_owned_detail(operation, host_code::kInvalidBinary, std::move(request).error()));
  }
  return std::move(request).value();
}

// A failure here carries kSerializationFailed, which lets a caller tell trouble with writing the
// answer from the kInvalidBinary of a bad request.
HostResult<Bytes> encode_answer(std::string_view operation, const json::Value& answer) {
  auto bytes = core::encode_portable_binary(answer);
  if (!bytes) {
    return fail(host_error_with_owned_detail(operation, host_code::kSerializationFailed, std::move(bytes).error()));
  }
  return std::move(bytes).value();
}

}  // namespace

HostResult<Bytes> read_session_projection_packed(ResidentSlot& slot) {
  if (!slot) return fail(session_not_loaded(op::kReadSessionProjectionPacked));
  // This read has neither a request to decode nor a core failure to map; after the slot check,
  // encoding is the one step that can fail.
  const auto projection = core::read_session_projection(slot->session);
  return encode_answer(op::kReadSessionProjectionPacked, core::session_read_projection_to_value(projection));
}

HostResult<Bytes> read_incremental_projection_packed(ResidentSlot& slot, ByteSpan request_bytes) {
  constexpr std::string_view operation = op::kReadIncrementalProjectionPacked;
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_packed_request<core::IncrementalReadProjectionRequest>(
      operation, request_bytes, core::incremental_read_projection_request_from_value);
  if (!request) return request.failure();
  auto projection = core::read_incremental_projection(slot->session, *request);
  if (!projection) {
    // The failure is first boxed as a CoreError under kIncrementalRequestInvalidCode and then
    // mapped like the others. A request can therefore decode well and still be answered as
    // invalid, once it is held against the session.
    core::CoreError error = core::boxed_core_error_owned(kIncrementalRequestInvalidCode, std::move(projection).error());
    return fail(host_error_from_core_error(operation, std::move(error)));
  }
  return encode_answer(operation, core::incremental_read_projection_to_value(*projection));
}

HostResult<Bytes> read_projection_sources_packed(ResidentSlot& slot, ByteSpan request_bytes) {
  constexpr std::string_view operation = op::kReadProjectionSourcesPacked;
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_packed_request<core::ProjectionSourceBatchReadRequest>(
      operation, request_bytes, core::projection_source_batch_read_request_from_value);
  if (!request) return request.failure();
  auto packed = core::read_projection_sources_packed(slot->session, *request);
  if (!packed) return fail(host_error_from_core_error(operation, std::move(packed).error()));
  // The core has already packed these bytes, so they are moved out as they are; encode_answer
  // takes a value and has no part here.
  return std::move(packed).value();
}

HostResult<Bytes> read_maneuver_detail_v1_packed(ResidentSlot& slot, ByteSpan request_bytes) {
  constexpr std::string_view operation = op::kReadManeuverDetailV1Packed;
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_packed_request<core::ManeuverDetailReadRequest>(
      operation, request_bytes, core::maneuver_detail_read_request_from_value);
  if (!request) return request.failure();
  auto detail = core::read_maneuver_detail_v1(slot->session, *request);
  // Core failures carry the operation name kReadManeuverDetailV1, while slot, decode and encode
  // failures carry the packed name. Code that matches on operation names has to expect both.
  if (!detail) return fail(host_error_from_core_error(op::kReadManeuverDetailV1, std::move(detail).error()));
  return encode_answer(operation, *detail);
}

}  // namespace bw::host
