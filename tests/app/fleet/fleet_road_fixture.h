// A fleet's own files through the commands, as a user walks them: each file imported by
// "parse_import_source_native", saved to the library, attached to a session loaded empty, projected;
// then the windows asked. Small SailGP telemetry tables and VKX recordings are written here.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../kf2_cache/cache_fixture.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/byte_io.h"

namespace bw::app::testing {

inline constexpr double kFleetT0Ms = 1'739'581'200'000;  // 2025-02-15 01:00:00 UTC
inline constexpr double kFleetLat = -36.78;
inline constexpr double kFleetLon = 174.80;

// One boat's SailGP telemetry at 1 Hz: the BOAT column names its team, speed is in km/h, heading
// and course are apart by a steady leeway, the wind in km/h. It sails north from `start_north_m`
// south of the fleet's origin.
struct SailGpBoat {
  std::string team;
  double speed_kmh = 40;
  double heading_deg = 10;
  double cog_deg = 7;
  double start_north_m = -100;
  double tws_kmh = 30;
  int seconds = 240;
};

inline std::string sailgp_csv(const SailGpBoat& b) {
  std::string text =
      "BOAT,DATETIME,LATITUDE_GPS_unk,LONGITUDE_GPS_unk,BOAT_SPEED_km_h_1,HEADING_deg,TWA_SGP_deg,TWS_SGP_km_h_1,"
      "GPS_COG_deg\n";
  constexpr double kMetresPerDegreeLat = 110'950.0;
  const double metres_per_degree_lon = kMetresPerDegreeLat * std::cos(kFleetLat * M_PI / 180.0);
  const double speed_ms = b.speed_kmh / 3.6;
  char line[256];
  for (int i = 0; i < b.seconds; ++i) {
    const double along = speed_ms * i;
    const double north = b.start_north_m + along * std::cos(b.cog_deg * M_PI / 180.0);
    const double east = along * std::sin(b.cog_deg * M_PI / 180.0);
    const int s = i % 60, m = i / 60;
    std::snprintf(line, sizeof line, "%s,2025-02-15 01:%02d:%02d,%.8f,%.8f,%.2f,%.2f,%.2f,%.2f,%.2f\n", b.team.c_str(), m,
                  s, kFleetLat + north / kMetresPerDegreeLat, kFleetLon + east / metres_per_degree_lon, b.speed_kmh,
                  b.heading_deg, 45.0, b.tws_kmh, b.cog_deg);
    text += line;
  }
  return text;
}

// The session host's answer of a JSON command: its text read as JSON.
inline json::Value session_answer(const Reply& reply) {
  EXPECT_EQ(reply.form(), Reply::Form::json) << reply.text();
  if (reply.form() != Reply::Form::json) return {};
  const json::Value outer = parse(reply.text());
  return outer.is_string() ? parse(outer.as_string()) : outer;
}

// The JSON record at the head of a packed window envelope (magic, u32 record length, u32, record).
inline json::Value envelope_record(const Reply& reply, std::string_view magic) {
  EXPECT_EQ(reply.form(), Reply::Form::bytes) << reply.text();
  if (reply.form() != Reply::Form::bytes) return {};
  const std::vector<std::uint8_t>& bytes = reply.data();
  if (bytes.size() < 16) return {};
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), magic);
  const std::uint32_t length = load_u32_le(bytes.data() + 8);
  if (bytes.size() < 16u + length) return {};
  return parse(std::string(reinterpret_cast<const char*>(bytes.data()) + 16, length));
}

// The member at a path of keys and array positions ("rows/0/teamName"); null when there is none.
inline json::Value at(const json::Value& value, std::string_view path) {
  const json::Value* v = &value;
  while (v != nullptr && !path.empty()) {
    const std::size_t cut = path.find('/');
    const std::string_view step = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (v->is_array()) {
      const std::size_t i = std::stoul(std::string(step));
      v = i < v->as_array().size() ? &v->as_array()[i] : nullptr;
    } else {
      v = v->find(step);
    }
  }
  return v != nullptr ? *v : json::Value();
}

// The member's JSON text, which failures print readably.
inline std::string text_at(const json::Value& value, std::string_view path) { return json::to_compact(at(value, path)); }

inline double number_at(const json::Value& value, std::string_view path) {
  double x = std::nan("");
  const json::Value v = at(value, path);
  if (!v.is_number() || !v.to_double(x)) ADD_FAILURE() << "no number at " << path << " in " << json::to_compact(value);
  return x;
}

// A runtime over a private library with a session loaded empty, and the road of a file into it.
class FleetRoad : public CacheFixture {
 public:
  // The README's empty session: no logs and no value registry rows.
  FleetRoad() {
    const std::string snapshot = read_text(std::filesystem::path(BW_SOURCE_DIR) / "examples" / "empty-session.json");
    EXPECT_FALSE(snapshot.empty());
    EXPECT_EQ(call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}})).form(),
              Reply::Form::json);
  }

  // The import command's answer for the file's bytes.
  json::Value import(std::string_view provider, const std::string& file_name, std::string_view bytes) {
    const Reply reply = call("parse_import_source_native",
                             json::make_object({{"request", json::make_object({{"providerId", std::string(provider)},
                                                                               {"fileName", file_name},
                                                                               {"bytes", packed_byte_argument(bytes)}})}}));
    EXPECT_EQ(reply.form(), Reply::Form::json) << reply.text();
    return reply.form() == Reply::Form::json ? json::parse_arguments(reply.text()).value() : json::Value();
  }

  // Saves a log the import answered under `entry`, attaches it as `log_id` and projects it; its handle.
  std::uint64_t attach(const json::Value& imported, const std::string& entry, const std::string& log_id) {
    const json::Value* bytes = imported.find("bytes");
    if (bytes == nullptr || bytes->packed_bytes() == nullptr) {
      ADD_FAILURE() << "the import answered no saved log";
      return 0;
    }
    EXPECT_EQ(write(entry, *bytes->packed_bytes()).form(), Reply::Form::json);
    const Reply attached = call("core_session_attach_kf2_v4_cache_entry_packed",
                                json::make_object({{"entryName", entry}, {"logId", log_id}}));
    EXPECT_EQ(attached.form(), Reply::Form::bytes) << attached.text();
    std::uint64_t handle = 0;
    if (attached.form() == Reply::Form::bytes) {
      auto value = core::decode_portable_binary(attached.data());
      EXPECT_TRUE(value.ok());
      if (value.ok()) handle = value->find("logHandle")->as_unsigned();
    }
    const std::string mutation =
        R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,"command":"finalizeOpenProjection",)"
        R"("key":"","logHandles":[)" + std::to_string(handle) + "]}";
    EXPECT_EQ(call("core_session_apply_mutation", request(mutation)).form(), Reply::Form::json);
    return handle;
  }

  json::Value ask(const std::string& command, const std::string& request_json) {
    return session_answer(call(command, request(request_json)));
  }

  static json::Value request(std::string text) { return json::make_object({{"requestJson", std::move(text)}}); }
};

}  // namespace bw::app::testing
