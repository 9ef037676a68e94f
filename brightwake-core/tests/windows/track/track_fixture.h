// Prepared track logs built from plain values: x, y and ts as f64 columns, seq numbering the rows,
// course and heading as f32 columns, appended to one byte list as the session's builder does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_prepared_source.h"
#include "brightwake/core/windows/track/payload/track_window_payload.h"
#include "brightwake/json/record.h"

namespace bw::core::track_fixture {

template <class T>
inline TrackColumnRef append_column(Bytes& bytes, const std::vector<double>& values, const char* type) {
  while (bytes.size() % sizeof(T) != 0) bytes.push_back(0);
  TrackColumnRef ref{type, {bytes.size(), values.size() * sizeof(T)}, values.size()};
  for (const double v : values) {
    const T element = static_cast<T>(v);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&element);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
  }
  return ref;
}

inline TrackPreparedLog append_log(Bytes& bytes, const std::string& id, const std::vector<double>& x,
                                   const std::vector<double>& y, const std::vector<double>& ts) {
  std::vector<double> seq(ts.size());
  for (std::size_t i = 0; i < seq.size(); ++i) seq[i] = static_cast<double>(i);
  const std::vector<double> none(ts.size(), NAN);
  TrackPreparedLog log;
  log.log_id = id;
  log.row_count = ts.size();
  log.columns.x = append_column<double>(bytes, x, "f64");
  log.columns.y = append_column<double>(bytes, y, "f64");
  log.columns.ts = append_column<double>(bytes, ts, "f64");
  log.columns.seq = append_column<std::int32_t>(bytes, seq, "i32");
  log.columns.cog = append_column<float>(bytes, none, "f32");
  log.columns.heading = append_column<float>(bytes, none, "f32");
  return log;
}

inline BrightwakeTrackPreparedSourceRequest request_of(Bytes bytes, std::vector<TrackPreparedLog> logs) {
  BrightwakeTrackPreparedSourceRequest request;
  request.contract_name = std::string(kTrackPreparedSourceContract);
  request.contract_version = kTrackPreparedSourceVersion;
  request.packed_bytes = std::move(bytes);
  request.logs = std::move(logs);
  return request;
}

// ts every second from 0.
inline std::vector<double> seconds(std::size_t n) {
  std::vector<double> ts(n);
  for (std::size_t i = 0; i < n; ++i) ts[i] = 1000.0 * static_cast<double>(i);
  return ts;
}

// One log "a" moving 10 m east every second.
inline BrightwakeTrackPreparedSourceRequest one_log_request(std::size_t rows) {
  Bytes bytes;
  std::vector<double> x(rows), y(rows, 0.0);
  for (std::size_t i = 0; i < rows; ++i) x[i] = 10.0 * static_cast<double>(i);
  TrackPreparedLog log = append_log(bytes, "a", x, y, seconds(rows));
  return request_of(std::move(bytes), {std::move(log)});
}

// The elements a column reference points at, read back from packed bytes.
template <class T>
inline std::vector<T> decoded_column(const Bytes& bytes, const TrackColumnRef& ref) {
  std::vector<T> out(ref.length);
  if (ref.bytes.offset + ref.bytes.byte_length > bytes.size() || ref.bytes.byte_length != ref.length * sizeof(T)) return {};
  if (!out.empty()) std::memcpy(out.data(), bytes.data() + ref.bytes.offset, ref.bytes.byte_length);
  return out;
}

inline double distance_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, d2 = dx * dx + dy * dy;
  const double t = d2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / d2, 0.0, 1.0) : 0.0;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Every kept point of every level of a drawn log decodes to its row's expected frame position
// within `tolerance`, and every level-0 point lies near the drawn segment around it: the radial
// pre-filter drops rows within the tolerance of the last kept one and the line through what it
// kept stays within the tolerance again, so the bound is twice the level's tolerance.
inline void expect_levels_follow_track(const TrackWindowLog& log, const Bytes& packed,
                                       const std::function<std::pair<double, double>(std::int32_t)>& expected,
                                       double tolerance, const std::string& name) {
  ASSERT_FALSE(log.lods.empty()) << name;
  const TrackLod& full = log.lods.front();
  const auto fx = decoded_column<float>(packed, full.columns.x);
  const auto fy = decoded_column<float>(packed, full.columns.y);
  for (const TrackLod& lod : log.lods) {
    const auto lx = decoded_column<float>(packed, lod.columns.x);
    const auto ly = decoded_column<float>(packed, lod.columns.y);
    const auto ls = decoded_column<std::int32_t>(packed, lod.columns.source_index);
    ASSERT_EQ(lx.size(), lod.point_count) << name;
    for (std::size_t i = 0; i < lx.size(); ++i) {
      if (ls[i] < 0 || !std::isfinite(lx[i])) continue;
      const auto [ex, ey] = expected(ls[i]);
      ASSERT_NEAR(lx[i], ex, tolerance) << name << " level " << lod.lod << " row " << ls[i];
      ASSERT_NEAR(ly[i], ey, tolerance) << name << " level " << lod.lod << " row " << ls[i];
    }
    double worst = 0;
    for (const TrackRun& run : lod.runs) {
      for (std::uint64_t k = run.point_offset; k + 1 < run.point_offset + run.point_count; ++k) {
        for (std::int32_t r = ls[k] + 1; r < ls[k + 1] && static_cast<std::size_t>(r) < fx.size(); ++r) {
          if (!std::isfinite(fx[r]) || !std::isfinite(fy[r])) continue;
          worst = std::max(worst, distance_to_segment(fx[r], fy[r], lx[k], ly[k], lx[k + 1], ly[k + 1]));
        }
      }
    }
    EXPECT_LE(worst, 2 * lod.epsilon_meters + tolerance) << name << " level " << lod.lod;
  }
}

// The payload's record text and packed bytes, which together are all it says; empty when refused.
inline std::string payload_text(TrackWindowStore& store, const TrackWindowRequest& request,
                                const TrackSessionContext& context) {
  auto outcome = build_track_window_payload(store, request, context);
  const auto* payload = std::get_if<BrightwakeTrackWindowPayload>(&outcome);
  if (payload == nullptr) return {};
  std::string text = json::write_contract_compact(*payload);
  text.append(payload->packed.begin(), payload->packed.end());
  return text;
}

}  // namespace bw::core::track_fixture
