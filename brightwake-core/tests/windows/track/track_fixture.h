// Prepared track logs built from plain values: x, y and ts as f64 columns, seq numbering the rows,
// course and heading as f32 columns, appended to one byte list as the session's builder does.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/track_prepared_source.h"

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


}  // namespace bw::core::track_fixture
