// Expedition boats: joining boat ids that record the primary boat's track, folding each boat's rows
// into samples with carried channel values, and the joined sources' fields as change series.
#include <algorithm>
#include <cmath>
#include <set>

#include "brightwake/core/imports/expedition/expedition.h"
#include "brightwake/core/imports/great_circle.h"
#include "brightwake/core/imports/motion_alignment.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr double kCarryGapMs = 300000.0;
constexpr std::int64_t kJoinAlignWindowMs = 5000;
constexpr std::string_view kSourcePrefix = "expedition_source_";

std::int64_t time_key(double ts) {
  if (std::isnan(ts)) return 0;
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (ts >= kTwoPow63) return INT64_MAX;
  if (ts <= -kTwoPow63) return INT64_MIN;
  return static_cast<std::int64_t>(ts);
}

const double* value_of(const std::map<std::string, double>& values, const char* key) {
  auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

bool valid_position(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0 &&
         !(lat == 0.0 && lon == 0.0);
}

std::optional<std::pair<double, double>> row_position(const ExpeditionChannelRow& row) {
  const double* lat = value_of(row.channels, "lat");
  const double* lon = value_of(row.channels, "lon");
  if (!lat || !lon || !valid_position(*lat, *lon)) return std::nullopt;
  return std::pair{*lat, *lon};
}

double reduce_angle(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  return r;
}

void count(std::uint32_t& counter) { counter = bw::saturating_add_u32(counter, 1); }

using PositionMap = std::map<std::int64_t, std::pair<double, double>>;

bool joins_primary(const std::string& candidate, std::span<const ExpeditionChannelRow> rows,
                   const PositionMap& primary) {
  for (const ExpeditionChannelRow& row : rows) {
    if (row.boatKey != candidate) continue;
    const auto position = row_position(row);
    if (!position) continue;
    auto it = primary.find(time_key(row.timeMs));
    if (it == primary.end()) return false;
    const double d = great_circle_distance_m(it->second.first, it->second.second, position->first, position->second);
    if (!(d <= kExpeditionJoinToleranceMeters)) return false;
  }
  return true;
}

}  // namespace

ExpeditionJoin join_expedition_boats(std::vector<ExpeditionChannelRow> rows) {
  ExpeditionJoin out;
  std::string primary;
  if (std::any_of(rows.begin(), rows.end(), [](const ExpeditionChannelRow& r) { return r.boatKey == "1"; })) {
    primary = "1";
  } else if (!rows.empty()) {
    primary = rows.front().boatKey;
  }
  PositionMap positions;
  for (const ExpeditionChannelRow& row : rows) {
    if (row.boatKey != primary) continue;
    if (const auto p = row_position(row)) positions[time_key(row.timeMs)] = *p;
  }
  if (positions.empty()) {
    out.rows = std::move(rows);
    return out;
  }
  std::set<std::string> candidates;
  for (const ExpeditionChannelRow& row : rows) candidates.insert(row.boatKey);
  for (const std::string& candidate : candidates) {
    if (candidate != primary && joins_primary(candidate, rows, positions)) out.joinedIds.push_back(candidate);
  }

  std::stable_sort(rows.begin(), rows.end(), [&](const ExpeditionChannelRow& a, const ExpeditionChannelRow& b) {
    if (total_order_less(a.timeMs, b.timeMs)) return true;
    if (total_order_less(b.timeMs, a.timeMs)) return false;
    const bool a_primary = a.boatKey == primary;
    const bool b_primary = b.boatKey == primary;
    if (a_primary != b_primary) return b_primary;
    return a.boatKey < b.boatKey;
  });

  const std::set<std::string> joined(out.joinedIds.begin(), out.joinedIds.end());
  std::map<std::pair<std::string, std::int64_t>, std::size_t> index_of;
  out.rows.reserve(rows.size());
  for (ExpeditionChannelRow& row : rows) {
    if (joined.contains(row.boatKey)) {
      std::map<std::string, double> prefixed;
      const std::string prefix = std::string(kSourcePrefix) + row.boatKey + "_";
      for (const auto& [key, value] : row.channels) prefixed.emplace(prefix + key, value);
      row.channels.erase("lat");
      row.channels.erase("lon");
      row.channels.merge(prefixed);
      row.boatKey = primary;
    }
    auto [it, inserted] = index_of.try_emplace({row.boatKey, time_key(row.timeMs)}, out.rows.size());
    if (inserted) {
      out.rows.push_back(std::move(row));
      continue;
    }
    for (auto& [key, value] : row.channels) out.rows[it->second].channels[key] = value;
  }

  if (!out.joinedIds.empty()) {
    MotionAlignmentResult aligned =
        align_motion_samples(expedition_motion_rows(out.rows, primary), kJoinAlignWindowMs, kJoinAlignWindowMs);
    for (const MotionAlignmentRow& a : aligned.rows) {
      if (!a.latitude || !a.longitude || a.sourceIndex >= out.rows.size()) continue;
      auto& channels = out.rows[a.sourceIndex].channels;
      if (channels.contains("lat") && channels.contains("lon")) continue;
      channels["lat"] = *a.latitude;
      channels["lon"] = *a.longitude;
      channels["expedition_position_interpolated"] = 1.0;
    }
  }
  return out;
}

ExpeditionBoats fold_expedition_boats(std::span<ExpeditionChannelRow> rows, const ExpeditionFoldOptions& options,
                                      ExpeditionCounters& counters) {
  ExpeditionBoats boats;
  std::vector<std::string> first_seen;
  for (ExpeditionChannelRow& source : rows) {
    auto [it, created] = boats.byId.try_emplace(source.boatKey);
    if (created) first_seen.push_back(source.boatKey);
    ExpeditionBoat& boat = it->second;
    const double ts = source.timeMs;
    if (boat.lastTs && (*boat.lastTs > ts || ts - *boat.lastTs > kCarryGapMs)) boat.current.clear();
    std::map<std::string, double> values = std::move(source.channels);
    const bool has_position = values.contains("lat") && values.contains("lon");
    if (options.isFlat && has_position) {
      if (!values.contains("sog")) boat.current.erase("sog");
      if (!values.contains("cog")) boat.current.erase("cog");
    }
    for (const auto& [key, value] : values) {
      if (key.size() >= kSourcePrefix.size() && key.starts_with(kSourcePrefix) && std::isfinite(value)) {
        boat.sourceSeries[key].emplace_back(ts, static_cast<float>(value));
      }
    }
    // The log's heel has the opposite sign of ours.
    if (auto heel = values.find("heel"); heel != values.end()) heel->second = -heel->second;
    if (!options.hasPitchColumn && !values.contains("pitch")) {
      if (const double* trim = value_of(values, "trim")) values["pitch"] = *trim;
    }
    if (!options.hasHeelColumn && !values.contains("heel")) {
      if (const double* roll = value_of(values, "roll")) values["heel"] = -*roll;
    }
    for (const auto& [key, value] : values) {
      if (key == "tm_to_gun") continue;
      if (key == "port_start_lat") {
        boat.portStartLat = value;
      } else if (key == "port_start_lon") {
        boat.portStartLon = value;
      } else if (key == "stbd_start_lat") {
        boat.stbdStartLat = value;
      } else if (key == "stbd_start_lon") {
        boat.stbdStartLon = value;
      } else {
        boat.current[key] = is_expedition_angle_key(key) ? reduce_angle(value) : value;
      }
    }
    if (const double* to_gun = value_of(values, "tm_to_gun"); to_gun && std::isfinite(*to_gun) && !boat.gunTime) {
      boat.gunTime = bw::round_half_away(ts + *to_gun * 1000.0);
    }
    boat.lastTs = ts;
    if (!has_position) {
      count(counters.metadataRows);
      continue;
    }
    auto lat = boat.current.find("lat");
    auto lon = boat.current.find("lon");
    if (lat == boat.current.end() || lon == boat.current.end() || !std::isfinite(ts) ||
        !valid_position(lat->second, lon->second)) {
      count(counters.skippedInvalidCoreRows);
      continue;
    }
    TelemetryRow sample;
    sample.timestamp = ts;
    sample.latitude = lat->second;
    sample.longitude = lon->second;
    for (const auto& [key, value] : boat.current) {
      if (key == "lat" || key == "lon" || !std::isfinite(value)) continue;
      double v = value;
      if (options.addGainByKey) {
        if (auto gain = options.addGainByKey->find(key); gain != options.addGainByKey->end()) v *= gain->second;
      }
      if (is_expedition_angle_key(key)) v = reduce_angle(v);
      sample.values.emplace(key, static_cast<float>(v));
    }
    boat.trackRows.push_back(std::move(sample));
    count(counters.parsedRows);
  }
  for (const std::string& id : first_seen) {
    auto it = boats.byId.find(id);
    if (it->second.trackRows.empty()) {
      boats.byId.erase(it);
      continue;
    }
    std::stable_sort(it->second.trackRows.begin(), it->second.trackRows.end(),
                     [](const TelemetryRow& a, const TelemetryRow& b) { return total_order_less(a.timestamp, b.timestamp); });
    derive_expedition_speed_and_course(it->second.trackRows);
    boats.order.push_back(id);
  }
  return boats;
}

void derive_expedition_speed_and_course(std::vector<TelemetryRow>& rows) {
  const std::size_t n = rows.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t a = 0, b = 0;
    if (i > 0 && rows[i - 1].timestamp < rows[i].timestamp) {
      a = i - 1;
      b = i;
    } else if (i + 1 < n && rows[i + 1].timestamp > rows[i].timestamp) {
      a = i;
      b = i + 1;
    } else {
      continue;
    }
    const double dt = rows[b].timestamp - rows[a].timestamp;
    if (dt > kCarryGapMs) continue;
    const TelemetryRow& p = rows[a];
    const TelemetryRow& q = rows[b];
    const double distance = great_circle_distance_m(p.latitude, p.longitude, q.latitude, q.longitude);
    if (!std::isfinite(distance)) continue;
    const double speed = distance / (dt / 1000.0) * kKnotsPerMetrePerSecond;
    const std::optional<double> course = great_circle_bearing_deg(p.latitude, p.longitude, q.latitude, q.longitude);
    auto& values = rows[i].values;
    if (!values.contains("sog") && std::isfinite(speed)) values.emplace("sog", static_cast<float>(speed));
    if (!values.contains("cog") && course && std::isfinite(*course)) values.emplace("cog", static_cast<float>(*course));
  }
}

void attach_source_change_series(CanonicalImportRecord& record, const ExpeditionBoat& boat) {
  const std::vector<TelemetryRow>& track = boat.trackRows;
  if (track.empty()) return;
  const std::size_t last = track.size() - 1;
  for (const auto& [key, entries] : boat.sourceSeries) {
    if (entries.empty()) continue;
    ChangeSeries series;
    series.key = key;
    for (const auto& [ts, value] : entries) {
      const auto below = std::lower_bound(track.begin(), track.end(), ts, [](const TelemetryRow& r, double t) {
        return r.timestamp < t;
      });
      const auto row = static_cast<std::int32_t>(std::min<std::size_t>(below - track.begin(), last));
      // Several entries can fall on one row (before the first fix, in gaps, after the last); the
      // saved-log writer takes one entry per row, so the value in force there, the last, stays.
      if (!series.rows.empty() && series.rows.back() == row) {
        series.times.back() = ts;
        series.values.back() = value;
        continue;
      }
      series.rows.push_back(row);
      series.times.push_back(ts);
      series.values.push_back(value);
    }
    if (std::find(record.schemaColumns.begin(), record.schemaColumns.end(), key) == record.schemaColumns.end()) {
      record.schemaColumns.push_back(key);
    }
    std::erase_if(record.valueColumns, [&key = key](const Kf2ValueColumnBytes& c) { return c.key == key; });
    record.storageModeByKey[key] = "change";
    record.changeSeries.push_back(encode_change_series(series));
  }
}

}  // namespace bw::core
