// Small sessions for the maneuver windows: fixture logs (one row a second, x = y = row) with
// maneuver data written as JSON text.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "session/session_fixtures.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/json/value.h"

namespace bw::core::visual_fixture {

// Replaces the maneuver data of the log at `position` in session order.
inline void set_maneuver_data(ResidentSession& session, std::size_t position, const std::string& json_text) {
  auto value = json::parse(json_text);
  ASSERT_TRUE(value.ok()) << json_text;
  ResidentLog* log = session.mutable_log_for_handle(session.log_order.at(position));
  log->maneuver_data = std::make_shared<const json::Value>(std::move(value).value());
}

// {"eventsByType":{"<type>":[events...]}}
inline std::string events_of(const std::string& type, const std::vector<std::string>& events) {
  std::string list;
  for (const std::string& e : events) list += (list.empty() ? "" : ",") + e;
  return "{\"eventsByType\":{\"" + type + "\":[" + list + "]},\"typeSpecs\":{}}";
}

inline std::string tack_at(double ts, const char* from = "S", const char* to = "P") {
  return "{\"type\":\"tack\",\"eventTs\":" + std::to_string(ts) + ",\"fromTack\":\"" + from + "\",\"toTack\":\"" + to +
         "\"}";
}

// The index-th 32-bit float of packed point bytes.
inline float f32_at(const Bytes& b, std::size_t index) {
  float f;
  std::memcpy(&f, b.data() + 4 * index, 4);
  return f;
}

}  // namespace bw::core::visual_fixture
