// The track window operations: finalise the projection, keep the registered track source current,
// build the session context, then the payload or the scene source.
#include "brightwake/host/session/track_window_operations.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "brightwake/core/numeric/hashes.h"
#include "brightwake/core/session/projection_mutation.h"
#include "brightwake/core/windows/track/payload/track_scene_source.h"
#include "brightwake/core/windows/track/payload/track_window_payload.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// A superseded request's answer: the threshold that passed it, its generation and the status, keys
// in ascending byte order as the JSON object model keeps them.
struct TrackSupersededReply {
  // The superseded reply below fills this record by position, with cancel_before first and
  // generation second. Both have the same type, so swapping the two declarations would still
  // compile and would exchange their values in the reply.
  std::uint64_t cancel_before = 0;
  std::uint64_t generation = 0;
  // The default is the status that gets written, because the reply sets only the two numbers.
  std::string status = "superseded";

  static const json::RecordSpec& json_record() {
    using R = TrackSupersededReply;
    // A function-local static, so the specification is built once, on the first call, and shared
    // by later ones.
    static const json::RecordSpec record_spec(
        "TrackSupersededReply", {json::field("cancelBefore", &R::cancel_before),
                                 json::field("generation", &R::generation), json::field("status", &R::status)});
    return record_spec;
  }
};

// Registration failures carry the store's own code; every other failure is the core's rejection.
BrightwakeCoreSessionHostError track_host_error(std::string_view operation, core::CoreError error) {
  // Only the first entry's code is examined. For an unavailable session its message becomes the
  // detail and the remaining entries are not passed on. The empty check guards front().
  if (!error.empty() && error.front().code == host_code::kSessionUnavailable) {
    std::string message = error.front().message;
    return host_error_with_owned_detail(operation, host_code::kSessionUnavailable, std::move(message));
  }
  return host_error_from_core_error(operation, std::move(error));
}

// Track requests go through their own core deserialiser instead of decode_request_json. Its error
// text becomes the detail under the invalid-JSON code.
HostResult<core::TrackWindowRequest> read_request(std::string_view operation, std::string_view request_json) {
  auto request = core::deserialize_track_window_request(request_json);
  if (!request) return fail(host_error_with_owned_detail(operation, host_code::kInvalidJson, std::move(request).error()));
  return std::move(request).value();
}

// The envelope written into the kept buffer: the record's text, then the payload section that
// `write` fills in place.
template <class Write>
HostResult<std::shared_ptr<const Bytes>> write_kept_envelope(std::shared_ptr<Bytes>& kept, std::string_view operation,
                                                             std::string_view magic, std::string metadata,
                                                             std::uint64_t payload_bytes, Write write) {
  Bytes& envelope = writable_kept(kept);
  auto opened =
      open_prepared_envelope(operation, magic, std::move(metadata), payload_bytes, kTrackPayloadAlignment, envelope);
  if (!opened) return opened.failure();
  // The span begins at size(), behind the record's text, so write fills space that the byte list
  // does not count yet.
  write(std::span<std::uint8_t>(envelope.data() + envelope.size(), payload_bytes));
  // Must follow write: only now are the payload bytes taken into the envelope's length.
  take_written_spare(envelope, payload_bytes);
  // The reply shares the buffer with the kept pointer instead of copying it. While the reply
  // lives, the use count stays above one, which is what write_payload_envelope tests before it
  // reuses the bytes.
  return std::shared_ptr<const Bytes>(kept);
}

// The payload's envelope in the kept buffer. While no reply holds it and the record's text, padded
// to 8 bytes, is as long as the last one's, the byte list stays in place and the columns it already
// holds at the same places are not written again; otherwise every column is written.
HostResult<std::shared_ptr<const Bytes>> write_payload_envelope(core::ResidentTrackMemory& memory,
                                                               core::TrackPlacedPayload& placed, std::string metadata,
                                                               Executor& executor) {
  const std::uint64_t payload_bytes = placed.payload.packed_byte_length;
  // The layout is taken out before the buffer is touched. If a later step fails, an empty layout
  // remains instead of one describing columns that may have been partly overwritten.
  const core::TrackPackedLayout written = std::exchange(memory.payload_written, {});  // until the new list is written
  // A count of one means that only the resident memory holds the bytes. Any reply still alive
  // holds a second pointer, and rewriting in place would change the data under its reader.
  const bool unshared = memory.payload_bytes && memory.payload_bytes.use_count() == 1;
  if (unshared && written.shape != 0) {
    Bytes& envelope = writable_kept(memory.payload_bytes);
    // The metadata is passed without a move because the full write below still needs it when the
    // envelope cannot be reopened. A failure ends the call, while a false result only means
    // falling through to that full write.
    auto reopened = reopen_prepared_envelope(op::kPrepareTrackWindowPayload, kTrackWindowMagic, metadata,
                                             payload_bytes, kTrackPayloadAlignment, envelope);
    if (!reopened) return reopened.failure();
    if (*reopened) {
      // A reopened envelope already counts its payload, so the payload is found from the end: 1200
      // bytes with a payload of 1000 puts the first column at 200.
      const std::size_t head = envelope.size() - payload_bytes;
      // The previous layout tells the writer which columns are already in place. The full write
      // further down passes none.
      core::write_track_window_packed(placed, std::span<std::uint8_t>(envelope.data() + head, payload_bytes), executor,
                                      written);
      // Recorded only after the write, so the layout describes bytes that are really there for the
      // next call to compare with.
      memory.payload_written = placed.columns.layout;
      return std::shared_ptr<const Bytes>(memory.payload_bytes);
    }
  }
  auto envelope = write_kept_envelope(
      memory.payload_bytes, op::kPrepareTrackWindowPayload, kTrackWindowMagic, std::move(metadata),
      payload_bytes, [&](std::span<std::uint8_t> bytes) { core::write_track_window_packed(placed, bytes, executor); });
  // After a failure the layout stays empty, as the exchange above left it.
  if (envelope) memory.payload_written = placed.columns.layout;
  return envelope;
}

}  // namespace

// Joins everything that tells one scene from another into a single text: the source key, the
// session and selection revisions, and the request's display choices. A request field that should
// lead to a different scene has to be added here, otherwise two different scenes get the same
// identity.
std::string track_scene_identity(std::string_view source_key, const core::TrackSessionContext& context,
                                 const core::TrackWindowRequest& request) {
  // The overlays enter as a 64-bit hash of their JSON, which keeps the identity short however many
  // there are.
  const std::string workspace = json::write_contract_compact(request.workspace_overlays);
  const core::TrackWindowFeatureSettings& settings = request.settings;
  char density[32];
  // to_chars does not depend on the locale and writes no terminating zero, so the text ends at
  // written.ptr, which is used when the identity is joined.
  const auto written = std::to_chars(density, density + sizeof density, settings.values_along_track_density_percent);
  // Folds the angle into one turn, so 450 reads as 90 and -90 as 270, and equal winds give equal
  // text.
  double wind = std::fmod(request.wind_angle_deg, 360.0);
  // A zero remainder of either sign is 0: -360 and -0 name the same wind as 0.
  if (wind < 0) wind += 360.0;
  else if (wind == 0) wind = 0.0;
  // Angles that agree to six decimals share an identity. The longest tail for a folded angle is 43
  // characters, well within the buffer.
  char tail[96];
  std::snprintf(tail, sizeof tail, "|wind:%.6f|workspace:%016llx", wind,
                static_cast<unsigned long long>(core::fnv1a64(workspace)));
  std::string identity(source_key);
  identity += "|session:" + std::to_string(context.session_revision);
  identity += "|selection:" + std::to_string(context.selection_revision);
  identity += "|value:" + request.value_metric_key;
  // The metric key and density that follow are included even when the flag is false, so changing
  // them changes the identity while the values are hidden.
  identity += std::string("|along:") + (settings.show_values_along_track ? "true" : "false") + ":";
  identity += settings.values_along_track_metric_key + ":" + std::string(density, written.ptr);
  identity += "|color:" + request.color_metric_key;
  identity += "|speed:" + request.speed_unit;
  identity += "|bearing:" + request.bearing_reference;
  identity += tail;
  return identity;
}

// The steps depend on their order. The projection is finalised first, then the registered source
// is refreshed from the session, then the context is built, and only then is the payload placed.
// Placing it earlier would work from a source or context that finalising could still change.
HostResult<std::shared_ptr<const Bytes>> prepare_track_window_payload_packed(ResidentSlot& slot,
                                                                            std::string_view request_json,
                                                                            Executor& executor) {
  // This failure is reported under the packed operation name, the later ones under the name
  // without that suffix.
  if (!slot) return fail(session_not_loaded(op::kPrepareTrackWindowPayloadPacked));
  auto request = read_request(op::kPrepareTrackWindowPayload, request_json);
  if (!request) return request.failure();
  core::ResidentSession& session = slot->session;
  // Built from the session as it stands before finalising, and kept aside until the payload record
  // is complete.
  auto preview = core::build_leg_preview(session, *request);
  if (!preview) return fail(host_error_from_core_error(op::kPrepareTrackWindowPayload, std::move(preview).error()));
  // Has to be read before finalising, so that a revision raised by this call can be told from one
  // the caller had missed.
  const std::uint64_t revision_before = session.revisions.model_revision;
  if (auto finalized = core::finalize_open_projection(session); !finalized) {
    return fail(host_error_from_core_error(op::kPrepareTrackWindowPayload, std::move(finalized).error()));
  }
  if (auto refreshed = core::refresh_track_prepared_source(slot->track, session); !refreshed) {
    // Refreshing can fail because the store is unavailable, so this failure goes through
    // track_host_error, which keeps that code.
    return fail(track_host_error(op::kPrepareTrackWindowPayload, std::move(refreshed).error()));
  }
  auto cached = core::track_session_context(slot->track, session, *request, executor);
  if (!cached) return fail(host_error_from_core_error(op::kPrepareTrackWindowPayload, std::move(cached).error()));
  // A reference into the object that cached points to, so cached has to stay in scope until the
  // payload is placed.
  const core::TrackSessionContext& context = (*cached)->context;
  // A request current before the host's own finalisation is not stale because of it.
  if (context.session_revision != revision_before && request->revisions.session_revision == revision_before) {
    // If the session was at 7 and finalising made it 8, a request carrying 7 is raised to 8. One
    // carrying 6 was already behind and keeps its number.
    request->revisions.session_revision = context.session_revision;
  }
  // The outcome holds an error, a superseded notice or a placed payload. The first two are handled
  // below, so the std::get afterwards finds the third.
  core::TrackPlacedOutcome outcome = core::place_track_window_payload(slot->track.store, *request, context, executor);
  if (auto* failure = std::get_if<core::CoreError>(&outcome)) {
    return fail(host_error_from_core_error(op::kPrepareTrackWindowPayload, std::move(*failure)));
  }
  if (auto* superseded = std::get_if<core::TrackSuperseded>(&outcome)) {
    // Being superseded is a successful reply with an empty payload. It carries the same magic as a
    // full one, so a reader tells them apart by the record. It is packed into its own bytes, which
    // leaves the kept payload and its layout untouched for the next request.
    auto envelope = pack_prepared_payload(
        op::kPrepareTrackWindowPayload, kTrackWindowMagic,
        json::write_contract_compact(TrackSupersededReply{superseded->cancel_before, superseded->generation}),
        {}, kTrackPayloadAlignment);
    if (!envelope) return envelope.failure();
    return std::make_shared<const Bytes>(std::move(*envelope));
  }
  auto& placed = std::get<core::TrackPlacedPayload>(outcome);
  // The preview must be attached before the record is written to metadata below, or the reply
  // would lack it.
  placed.payload.leg_preview = std::move(*preview);
  std::string metadata;
  metadata.reserve(128);
  json::write_contract_compact(placed.payload, metadata);
  return write_payload_envelope(slot->track, placed, std::move(metadata), executor);
}

// Takes the same first steps as the payload, but has no leg preview, no revision adjustment and no
// superseded reply.
HostResult<std::shared_ptr<const Bytes>> prepare_track_window_scene_source_packed(ResidentSlot& slot,
                                                                                  std::string_view request_json,
                                                                                  Executor& executor) {
  if (!slot) return fail(session_not_loaded(op::kPrepareTrackWindowSceneSourcePacked));
  auto request = read_request(op::kPrepareTrackWindowSceneSource, request_json);
  if (!request) return request.failure();
  core::ResidentSession& session = slot->session;
  if (auto finalized = core::finalize_open_projection(session); !finalized) {
    return fail(host_error_from_core_error(op::kPrepareTrackWindowSceneSource, std::move(finalized).error()));
  }
  // The session's source as it is now; what the payload registered is neither read for its key nor
  // changed.
  auto source = core::track_scene_prepared_source(slot->track, session);
  if (!source) return fail(host_error_from_core_error(op::kPrepareTrackWindowSceneSource, std::move(source).error()));
  // Read after finalising, so the plan gets the revision that belongs to the source just fetched.
  const std::uint64_t source_revision = session.revisions.model_revision;
  auto cached = core::track_session_context(slot->track, session, *request, executor);
  if (!cached) return fail(host_error_from_core_error(op::kPrepareTrackWindowSceneSource, std::move(cached).error()));
  const core::TrackSessionContext& context = (*cached)->context;
  // The plan is made from the source, context and revision gathered above. It yields both the
  // record for the envelope's text and the blocks for its payload, so the stated byte length and
  // the bytes written come from one plan.
  const core::TrackScenePlan plan = core::plan_track_scene_source(track_scene_identity(source->key, context, *request),
                                                                  *source->source, context, source_revision);
  std::string metadata;
  metadata.reserve(128);
  json::write_contract_compact(plan.scene, metadata);
  // The bytes go straight into the envelope, behind the record's text.
  return write_kept_envelope(
      slot->track.scene_bytes, op::kPrepareTrackWindowSceneSource, kTrackSceneSourceMagic, std::move(metadata),
      plan.scene.packed_byte_length,
      [&](std::span<std::uint8_t> bytes) { core::write_track_scene_bytes(plan.blocks, bytes, executor); });
}

}  // namespace bw::host
