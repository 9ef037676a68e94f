// Sessions of boats near a start line: logs from (time, lat, lon, sog, cog, heading) samples, a
// start line with its gun laid into the session's Lines state, and the generator's fleet.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/session/lines/line_sets.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/start/start_window_payload.h"

namespace bw::core::testing {

// Builds the logs, sessions, start lines and requests that the start window tests run on. Samples
// become typed columns in start_log, start_session commits copies of such logs under handles taken
// from the session, and lay_start_line then writes the line and gun into that session, so the
// session has to come first. generated_start_fleet feeds parsed track files through the same
// start_log. Speed, course and heading default to NaN, which stands for not recorded.
struct StartFixtureSample {
  double ts = 0;
  double lat = 0;
  double lon = 0;
  double sog = std::nan("");
  double cog = std::nan("");
  double heading = std::nan("");
};

inline ResidentColumn start_column(std::string key, ColumnKind kind, std::vector<double> values) {
  ResidentColumn c;
  c.key = std::move(key);
  c.kind = kind;
  // Both counts are read before the vector is moved into the buffer; afterwards its size could not
  // be relied on.
  c.row_count = c.sample_count = values.size();
  c.values = make_typed_buffer(TypedColumn(std::move(values)));
  return c;
}

// A log of the samples; sog, cog and heading columns only when some sample has a finite value.
inline ResidentLogPtr start_log(const std::string& id, const std::vector<StartFixtureSample>& samples,
                                std::vector<ResidentColumn> extra = {}) {
  auto log = std::make_shared<ResidentLog>();
  log->log_id = id;
  log->resident_identity = "start:" + id;
  log->length = samples.size();
  log->metadata.team_name = id;
  std::vector<double> ts, lat, lon, sog, cog, heading;
  // Each sample adds one entry to all six vectors, NaN included, so row i means the same sample in
  // every column.
  for (const auto& s : samples) {
    ts.push_back(s.ts);
    lat.push_back(s.lat);
    lon.push_back(s.lon);
    sog.push_back(s.sog);
    cog.push_back(s.cog);
    heading.push_back(s.heading);
  }
  log->columns.push_back(start_column("ts", ColumnKind::core, std::move(ts)));
  log->columns.push_back(start_column("lat", ColumnKind::core, std::move(lat)));
  log->columns.push_back(start_column("lon", ColumnKind::core, std::move(lon)));
  const auto any_finite = [](const std::vector<double>& v) {
    for (double x : v) {
      if (std::isfinite(x)) return true;
    }
    return false;
  };
  // A column with a single finite value is kept whole, NaN rows included. With no finite value, or
  // no samples, it is left out, which is how tests get a log without a heading.
  if (any_finite(sog)) log->columns.push_back(start_column("sog", ColumnKind::value, std::move(sog)));
  if (any_finite(cog)) log->columns.push_back(start_column("cog", ColumnKind::value, std::move(cog)));
  if (any_finite(heading)) log->columns.push_back(start_column("heading", ColumnKind::value, std::move(heading)));
  for (auto& c : extra) log->columns.push_back(std::move(c));
  // The index is rebuilt after the last push, since the columns were appended directly and the
  // extra ones must be found too.
  rebuild_column_index(*log);
  return log;
}

inline ResidentSession start_session(const std::vector<ResidentLogPtr>& logs) {
  ResidentSession session;
  for (const auto& log : logs) {
    // The handle is written to a copy, so one log can go into several sessions, as the rows test
    // does for its two winds.
    auto copy = std::make_shared<ResidentLog>(*log);
    const std::uint64_t handle = session.handle_cursor;
    copy->handle = handle;
    commit_resident_log(session, std::move(copy), handle + 1);
  }
  return session;
}

inline LineSelectionEntry start_line_entry(std::string id, std::string kind, std::optional<std::string> side,
                                           double ts, std::optional<double> lat, std::optional<double> lon) {
  LineSelectionEntry e;
  e.observation_id = std::move(id);
  e.value.kind = std::move(kind);
  e.value.side = std::move(side);
  e.value.ts_ms = ts;
  e.value.lat = lat;
  e.value.lon = lon;
  return e;
}

// Opens the Lines context of the session's logs, then selects the two ends and, when given, the gun.
inline void lay_start_line(ResidentSession& session, StartGeoPoint port, StartGeoPoint starboard,
                           std::optional<double> gun_ms) {
  // An ASSERT returns from this function alone, which is why it must be void: after a failed load
  // no line is laid and the calling test runs on.
  ASSERT_TRUE(load_log_line_sets(session));
  LineSelection s = empty_line_selection();
  s.start_port = start_line_entry("port", std::string(kStartLineEnd), "port", 0, port.lat, port.lon);
  s.start_starboard = start_line_entry("stbd", std::string(kStartLineEnd), "starboard", 0, starboard.lat, starboard.lon);
  if (gun_ms) s.start_time = start_line_entry("gun", std::string(kStartSignal), std::nullopt, *gun_ms, std::nullopt, std::nullopt);
  // The whole selection is replaced, so a second call on the same session drops the earlier ends
  // and gun.
  session.lines.session_selection = s;
}

inline StartWindowRequest start_request() {
  StartWindowRequest r;
  r.contract_name = std::string(kStartWindowRequestContract);
  r.contract_version = 1;
  r.wind_angle_deg = 0;
  return r;
}

// The generator's boats (`lag` seconds apart on one course) as logs with time, position, speed and
// course; none when the generator cannot run.
inline std::optional<std::vector<ResidentLogPtr>> generated_start_fleet(int boats, double lag) {
  namespace fs = std::filesystem;
  const fs::path script = fs::path(BW_SOURCE_DIR) / ".." / "shared" / "tools" / "gen-logs.py";
  if (!fs::exists(script) || std::system("python3 -c '' > /dev/null 2>&1") != 0) return std::nullopt;
  const fs::path dir = fs::temp_directory_path() / ("bw-start-fleet-" + std::to_string(::getpid()));
  // The lag is written with six decimals, 30 as 30.000000. The single quotes keep paths with
  // spaces in one argument.
  const std::string command = "python3 '" + script.string() + "' '" + dir.string() + "' 1 1 --boats " +
                              std::to_string(boats) + " --lag " + std::to_string(lag) + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::vector<ResidentLogPtr> fleet;
  for (int k = 0; k < boats; ++k) {
    std::ifstream in(dir / ("boat" + std::to_string(k)) / "track.gpx", std::ios::binary);
    // The extra parentheses make this a variable; without them it would declare a function. A file
    // that cannot be opened yields no bytes here.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto record = parse_gpx(bytes, "track.gpx", std::nullopt);
    if (!record) return std::nullopt;
    std::vector<StartFixtureSample> samples;
    for (std::size_t i = 0; i < record->rowCount; ++i) {
      // Time and position alone are filled in. Speed, course and heading stay NaN, so start_log
      // gives these logs no such columns.
      samples.push_back({*f64_at(record->coreColumns.ts, i), *f64_at(record->coreColumns.lat, i),
                         *f64_at(record->coreColumns.lon, i)});
    }
    fleet.push_back(start_log("boat" + std::to_string(k), samples));
  }
  fs::remove_all(dir);
  return fleet;
}

}  // namespace bw::core::testing
