// The track window's envelopes: the payload's record padded to 8 bytes and no further, the
// superseded answer, the scene source's identity text, and a source built for the session as it
// is now that leaves the payload's registered source and remembered key alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../../../brightwake-core/tests/session/session_fixtures.h"
#include "brightwake/core/windows/track/geometry/track_store.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/host/session/track_window_operations.h"
#include "brightwake/json/reader.h"

namespace bw::host {
namespace {

const std::string kRequest =
    R"({"contractName":"BrightwakeTrackWindowRequest","contractVersion":4,"generation":1,"sourceRangeScope":"filtered",)"
    R"("viewport":{"widthPx":800,"heightPx":600},"valueMetricKey":"sog","colorMetricKey":"cog","windAngleDeg":-10.25,)"
    R"("speedUnit":"kmh","bearingReference":"true",)"
    R"("settings":{"showValuesAlongTrack":true,"valuesAlongTrackMetricKey":"heel","valuesAlongTrackDensityPercent":37.5}})";

ResidentSlot track_slot() {
  ResidentSlot slot;
  slot.emplace(ResidentSessionRecord{
      core::testing::load_session({core::testing::session_log("a", 30), core::testing::session_log("b", 20)}), {}, {}});
  return slot;
}

struct Scene {
  std::string identity;
  std::string bytes;  // the envelope's byte part
};

Scene scene_of(ResidentSlot& slot) {
  auto envelope = prepare_track_window_scene_source_packed(slot, kRequest);
  EXPECT_TRUE(envelope.ok());
  if (!envelope) return {};
  const Bytes& e = **envelope;
  const std::uint32_t metadata = load_u32_le(e.data() + 8);
  auto record = json::parse(std::string_view(reinterpret_cast<const char*>(e.data()) + 16, metadata));
  EXPECT_TRUE(record.ok());
  if (!record) return {};
  return {record->find("identity")->as_string(), std::string(e.begin() + 16 + metadata, e.end())};
}

std::string fnv1a_hex(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// The sections of an envelope as read by the page: the record's text, the blanks after it, the bytes.
struct Sections {
  std::string magic;
  std::string text;
  std::size_t blanks = 0;
  std::size_t payload_start = 0;
  std::uint32_t payload_length = 0;
};

Sections sections_of(const Bytes& e) {
  Sections s;
  EXPECT_GE(e.size(), 16u);
  if (e.size() < 16) return s;
  s.magic.assign(e.begin(), e.begin() + 8);
  const std::uint32_t metadata = load_u32_le(e.data() + 8);
  s.payload_length = load_u32_le(e.data() + 12);
  EXPECT_EQ(e.size(), 16u + metadata + s.payload_length);
  s.payload_start = 16 + metadata;
  const std::string section(e.begin() + 16, e.begin() + 16 + metadata);
  s.text = section.substr(0, section.find_last_not_of(' ') + 1);
  s.blanks = section.size() - s.text.size();
  return s;
}

// The record's compact text is followed by just the spaces that put the byte part on a multiple of
// 8, for a first envelope and for each one written over the last (its byte part kept in place when
// the padded text is as long, moved when it is not).
TEST(TrackWindowOperations, payload_envelopes_pad_their_record_to_eight_bytes_and_no_further) {
  ResidentSlot slot = track_slot();
  std::string widened = kRequest;
  widened.replace(widened.find(R"("widthPx":800)"), 13, R"("widthPx":1234.5)");
  std::string recoloured = kRequest;
  recoloured.replace(recoloured.find(R"("colorMetricKey":"cog")"), 22, R"("colorMetricKey":"sog")");
  const std::initializer_list<const std::string*> requests = {&kRequest, &kRequest, &widened, &recoloured, &kRequest};
  for (const std::string* request : requests) {
    Bytes bytes;
    {
      auto envelope = prepare_track_window_payload_packed(slot, *request);
      ASSERT_TRUE(envelope.ok());
      bytes = **envelope;
    }  // let go, as when sent, so that the next one is written over it
    const Sections s = sections_of(bytes);
    EXPECT_EQ(s.magic, "BWTRW002");
    EXPECT_EQ(s.payload_start % 8, 0u);
    EXPECT_EQ(s.blanks, (8 - (16 + s.text.size()) % 8) % 8);
    auto record = json::parse(s.text);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->find("contractName")->as_string(), "BrightwakeTrackWindowPayload");
    EXPECT_EQ(record->find("packedByteLength")->as_unsigned(), s.payload_length);
  }
}

// A payload written over the last one after a change of colour: each colour adds its own break
// points to the first log's simplified levels and so moves the log after it, while the record's
// text stays as long, so that the byte part is written in place. Each byte part is what a slot
// that never wrote one answers.
TEST(TrackWindowOperations, a_payload_written_over_a_recoloured_one_reads_as_written_afresh) {
  const auto colour_slot = [] {
    const auto log = [](const std::string& id, std::uint64_t rows) {
      std::vector<double> turns(rows), waves(rows);
      for (std::uint64_t i = 0; i < rows; ++i) {
        turns[i] = 5 + 4 * std::sin(static_cast<double>(i) / 9);
        waves[i] = 5 + 4 * std::sin(static_cast<double>(i) / 7);
      }
      return core::testing::session_log(id, rows, {{"turns", "value", "f32", turns, {}}, {"waves", "value", "f32", waves, {}}});
    };
    ResidentSlot slot;
    slot.emplace(ResidentSessionRecord{core::testing::load_session({log("a", 300), log("b", 200)}), {}, {}});
    return slot;
  };
  ResidentSlot slot = colour_slot();
  std::optional<core::TrackPackedLayout> last;
  std::size_t last_start = 0;
  for (const char* key : {"waves", "turns", "waves", "turns"}) {
    SCOPED_TRACE(key);
    std::string request = kRequest;
    request.replace(request.find(R"("colorMetricKey":"cog")"), 22, std::string(R"("colorMetricKey":")") + key + "\"");
    Bytes bytes;
    {
      auto envelope = prepare_track_window_payload_packed(slot, request);
      ASSERT_TRUE(envelope.ok());
      bytes = **envelope;
    }  // let go, as when sent, so that the next one is written over it
    const Sections s = sections_of(bytes);
    const core::TrackPackedLayout& written = slot->track.payload_written;
    ASSERT_EQ(written.log_offsets.size(), 2u);
    if (last) {
      ASSERT_EQ(s.payload_start, last_start) << "the record is as long as the last one";
      EXPECT_EQ(written.shape, last->shape);
      EXPECT_NE(written.log_offsets[1], last->log_offsets[1]) << "the colour moves the second log";
    }
    last = written;
    last_start = s.payload_start;
    ResidentSlot fresh = colour_slot();
    auto afresh = prepare_track_window_payload_packed(fresh, request);
    ASSERT_TRUE(afresh.ok());
    const Sections f = sections_of(**afresh);
    EXPECT_TRUE(std::equal(bytes.begin() + s.payload_start, bytes.end(), (*afresh)->begin() + f.payload_start,
                           (*afresh)->end()));
  }
}

// A generation below the store's threshold: the three keys in ascending order, padded like any
// record, and no byte part.
TEST(TrackWindowOperations, a_cancelled_generation_is_answered_superseded) {
  ResidentSlot slot = track_slot();
  slot->track.store.cancel_before = 5;
  auto envelope = prepare_track_window_payload_packed(slot, kRequest);
  ASSERT_TRUE(envelope.ok());
  const Sections s = sections_of(**envelope);
  EXPECT_EQ(s.magic, "BWTRW002");
  EXPECT_EQ(s.text, R"({"cancelBefore":5,"generation":1,"status":"superseded"})");
  EXPECT_EQ(s.blanks, 1u);
  EXPECT_EQ(s.payload_start, 72u);
  EXPECT_EQ(s.payload_length, 0u);
}

TEST(TrackWindowOperations, scene_identity_names_the_source_revisions_request_and_workspace) {
  ResidentSlot slot = track_slot();
  const Scene scene = scene_of(slot);
  const auto key = core::build_track_prepared_source_key(slot->session);
  ASSERT_TRUE(key.ok());
  const std::string expected = *key + "|session:" + std::to_string(slot->session.revisions.model_revision) +
                               "|selection:" + std::to_string(slot->session.revisions.selection_revision) +
                               "|value:sog|along:true:heel:37.5|color:cog|speed:kmh|bearing:true|wind:349.750000" +
                               "|workspace:" + fnv1a_hex(R"({"xmlBoundaries":[],"xmlMarks":[]})");
  EXPECT_EQ(scene.identity, expected);
}

// The wind is reduced into [0, 360) before it is rounded to six digits; a zero of either sign is 0.
TEST(TrackWindowOperations, scene_identity_reduces_the_wind_into_one_turn) {
  const struct {
    double wind_deg;
    std::string_view text;
  } cases[] = {{-90, "|wind:270.000000|"}, {720, "|wind:0.000000|"}, {359.9999999, "|wind:360.000000|"},
               {-360, "|wind:0.000000|"}, {-0.0, "|wind:0.000000|"}, {-10.25, "|wind:349.750000|"}};
  for (const auto& c : cases) {
    core::TrackWindowRequest request;
    request.wind_angle_deg = c.wind_deg;
    const std::string identity = track_scene_identity("key", core::TrackSessionContext{}, request);
    EXPECT_NE(identity.find(c.text), std::string::npos) << c.wind_deg << ": " << identity;
  }
}

TEST(TrackWindowOperations, scene_source_registers_nothing_and_leaves_the_remembered_key) {
  ResidentSlot slot = track_slot();
  scene_of(slot);
  EXPECT_FALSE(slot->track.prepared_source_key.has_value());
  EXPECT_FALSE(slot->track.store.registered.has_value());

  ASSERT_TRUE(prepare_track_window_payload_packed(slot, kRequest).ok());
  const std::string registered_key = slot->track.prepared_source_key.value();
  const core::TrackSourceLog* registered_log = &slot->track.store.registered->logs.front();
  // A change the source key sees: the scene follows it, the payload's registration does not.
  core::bump_revision(slot->session.revisions.value_revision);
  const Scene after = scene_of(slot);
  EXPECT_EQ(slot->track.prepared_source_key, registered_key);
  EXPECT_EQ(&slot->track.store.registered->logs.front(), registered_log);
  const auto key_now = core::build_track_prepared_source_key(slot->session);
  ASSERT_TRUE(key_now.ok());
  EXPECT_NE(*key_now, registered_key);
  EXPECT_EQ(after.identity.rfind(*key_now + "|session:", 0), 0u) << after.identity;

  // What a slot that never built a payload answers for the same session (loaded anew, so under
  // another session id in its key).
  ResidentSlot fresh = track_slot();
  scene_of(fresh);
  core::bump_revision(fresh->session.revisions.value_revision);
  const Scene fresh_after = scene_of(fresh);
  const auto revisions = [](const std::string& identity) { return identity.substr(identity.find("|session:")); };
  EXPECT_EQ(revisions(after.identity), revisions(fresh_after.identity));
  EXPECT_EQ(after.bytes, fresh_after.bytes);
}

// A projection the host's own finalisation cannot make is the payload's failure, under the inner
// operation's name like every failure after the slot check.
TEST(TrackWindowOperations, a_refused_finalisation_is_reported_under_the_inner_operation) {
  ResidentSlot slot;
  slot.emplace(ResidentSessionRecord{core::testing::load_session({core::testing::session_log("a", 3)}), {}, {}});
  slot->session.revisions.projection_revision = 0;
  core::ResidentLog* log = slot->session.mutable_log_for_handle(slot->session.log_order.front());
  ASSERT_NE(log, nullptr);
  for (core::ResidentColumn& c : log->columns) {
    if (c.kind != core::ColumnKind::core) continue;
    // No local coordinates yet, and a latitude no origin can be taken at.
    if (c.key == "x" || c.key == "y") core::store_hydrated_buffers(c, core::make_typed_buffer(std::vector<float>(3, NAN)), nullptr, nullptr);
    if (c.key == "lat") core::store_hydrated_buffers(c, core::make_typed_buffer(std::vector<double>(3, 1e300)), nullptr, nullptr);
  }
  auto envelope = prepare_track_window_payload_packed(slot, kRequest);
  ASSERT_FALSE(envelope.ok());
  EXPECT_EQ(envelope.error().code, "core_rejected");
  EXPECT_EQ(envelope.error().operation, "prepareTrackWindowPayload");
}

}  // namespace
}  // namespace bw::host
