// Small resident race logs built column by column, and the session that holds them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../session/session_fixtures.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/race/race_leg_spans.h"

namespace bw::core::testing {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

struct RaceColumn {
  std::string key;
  std::vector<double> values;  // NaN: no value at that row
};

// A log whose "ts" runs one second a row from `t0` unless a "ts" column is given.
inline std::shared_ptr<ResidentLog> race_log(std::string id, std::size_t rows, std::vector<RaceColumn> columns,
                                             double t0 = 1'750'500'000'000.0) {
  auto log = std::make_shared<ResidentLog>();
  log->log_id = id;
  log->metadata.log_id = id;
  log->resident_identity = "race:" + id;
  log->length = rows;
  bool has_ts = false;
  for (RaceColumn& c : columns) {
    has_ts = has_ts || c.key == "ts";
    const bool core = c.key == "ts" || c.key == "x" || c.key == "y" || c.key == "lat" || c.key == "lon";
    log->columns.push_back(resident_column(c.key, core ? ColumnKind::core : ColumnKind::value, std::move(c.values)));
  }
  if (!has_ts) {
    std::vector<double> ts(rows);
    for (std::size_t i = 0; i < rows; ++i) ts[i] = t0 + 1000.0 * static_cast<double>(i);
    log->columns.push_back(resident_column("ts", ColumnKind::core, std::move(ts)));
  }
  rebuild_column_index(*log);
  return log;
}

inline void open_log(ResidentSession& session, std::shared_ptr<ResidentLog> log) {
  log->handle = session.handle_cursor;
  commit_resident_log(session, std::move(log), session.handle_cursor + 1);
}

// An entry of the race window over a log, its legs read from "leg" and "leg_kind".
inline RaceWindowLogEntry race_entry(const ResidentLog& log, std::string_view race_filter = "all") {
  RaceWindowLogEntry entry;
  entry.log = &log;
  entry.leg_key = "leg";
  entry.leg_kind_key = "leg_kind";
  entry.columns = resolve_race_window_columns(log, "leg", "leg_kind");
  entry.leg_spans = build_leg_spans(log, entry.columns, race_filter);
  entry.race_span = race_span(log, entry.columns, entry.leg_spans, race_filter);
  return entry;
}

// A column of runs: {value, count} pairs.
inline std::vector<double> runs(std::initializer_list<std::pair<double, std::size_t>> parts) {
  std::vector<double> out;
  for (const auto& [value, count] : parts) out.insert(out.end(), count, value);
  return out;
}

}  // namespace bw::core::testing
