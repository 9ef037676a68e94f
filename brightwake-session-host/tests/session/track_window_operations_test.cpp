// The track scene source beside the payload: its identity text, and a source built for the session
// as it is now that leaves the payload's registered source and remembered key alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

}  // namespace
}  // namespace bw::host
