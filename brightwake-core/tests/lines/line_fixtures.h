// Small line observations and selections for the Lines tests.
#pragma once

#include <optional>
#include <string>

#include "brightwake/core/lines/line_observations.h"

namespace bw::core::line_fixtures {

// Builds observations that tests adjust field by field before handing them to the code under test.
// The three ids sort as A, C, B in byte order, which tests of ordering rely on.
inline constexpr const char* kUuidA = "11111111-2222-4333-8444-555555555555";
inline constexpr const char* kUuidB = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
inline constexpr const char* kUuidC = "99999999-8888-4777-8666-555555555555";

// Both record times start equal to ts_ms. Revision, tombstone and the imported flag keep their
// defaults, and nothing is validated here, so bad values can be passed on purpose.
inline LineObservation manual(std::string id, std::string kind, std::optional<std::string> side, double ts_ms,
                              std::optional<double> lat = 50.0, std::optional<double> lon = -1.0) {
  LineObservation o;
  o.contract_name = std::string(kLineObservationContract);
  o.contract_version = 1;
  o.id = std::move(id);
  o.kind = std::move(kind);
  o.side = std::move(side);
  o.ts_ms = ts_ms;
  o.lat = lat;
  o.lon = lon;
  o.provider = "manual";
  o.source_mode = "manual";
  o.created_at_ms = ts_ms;
  o.updated_at_ms = ts_ms;
  return o;
}

inline LineObservation port_end(std::string id, double ts_ms, double lat = 50.0, double lon = -1.0) {
  return manual(std::move(id), "start_line_end", "port", ts_ms, lat, lon);
}

// The id is left empty because validation derives it for imported observations; with an empty
// asset as well, validation refuses the observation.
inline LineObservation imported(std::string asset, std::string kind, std::optional<std::string> side, double ts_ms,
                                double lat = 50.0, double lon = -1.0) {
  LineObservation o = manual("", std::move(kind), std::move(side), ts_ms, lat, lon);
  o.imported = true;
  o.provider = "vakaros";
  o.source_mode = "device";
  o.source_asset_id = std::move(asset);
  return o;
}

}  // namespace bw::core::line_fixtures
