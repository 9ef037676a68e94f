// The canonical columnar encoder.
#include "brightwake/core/kf2/canonical_encoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "brightwake/core/kf2/saved_log_integrity.h"
#include "brightwake/core/kf2_v4/file_source_flags.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/sailing_class/sailing_class_registry.h"
#include "brightwake/core/swd/saved_wind.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

constexpr std::uint64_t kNanF64Bits = 0x7FF8000000000000;
constexpr std::uint32_t kNanF32Bits = 0x7FC00000;
// From this many rows the integrity check and the saved wind run as two parts: each then takes a few
// tenths of a millisecond, far more than handing a part to another thread.
constexpr std::uint32_t kSplitEncodeRows = 4096;

// A column of `rows` values of `width` bytes from `bytes`: whole values kept, the rest `nan_bits`.
Bytes fit_column_bytes(Bytes bytes, std::uint32_t rows, std::size_t width, std::uint64_t nan_bits) {
  const std::size_t have = std::min<std::size_t>(bytes.size() / width, rows);
  bytes.resize(std::size_t{rows} * width);
  for (std::size_t i = have; i < rows; ++i) {
    if (width == 8) store_u64_le(bytes.data() + 8 * i, nan_bits);
    else store_u32_le(bytes.data() + 4 * i, static_cast<std::uint32_t>(nan_bits));
  }
  return bytes;
}

}  // namespace

bool resolve_record_saved_wind(Kf2ColumnarRecord& record) {
  const std::vector<double> ts = core_column_values(record.coreColumns.ts, record.rowCount);
  std::vector<WrittenDenseColumn> dense;
  dense.reserve(record.valueColumns.size());
  for (const Kf2ValueColumnBytes& c : record.valueColumns) dense.push_back({c.key, "float32", c.bytes, record.rowCount});
  std::vector<std::vector<std::uint32_t>> rows(record.changeSeries.size());
  std::vector<std::vector<float>> values(record.changeSeries.size());
  std::vector<WrittenChangeColumn> changes;
  changes.reserve(record.changeSeries.size());
  for (std::size_t i = 0; i < record.changeSeries.size(); ++i) {
    const Kf2ChangeSeriesBytes& c = record.changeSeries[i];
    // Only whole pairs: a value buffer shorter than its indexes must not be read past its end.
    const std::size_t n = std::min(c.idxBytes.size(), c.valBytes.size()) / 4;
    rows[i].resize(n);
    values[i].resize(n);
    std::memcpy(rows[i].data(), c.idxBytes.data(), 4 * n);
    std::memcpy(values[i].data(), c.valBytes.data(), 4 * n);
    changes.push_back({c.key, rows[i], values[i]});
  }
  WrittenLogView view{&record.meta, record.rowCount, ts, dense, changes};
  return resolve_saved_wind(view, sailing_class_heel_policy);
}

namespace {
}  // namespace

const json::RecordSpec& Kf2EncodeColumnarRequest::json_record() {
  using json::field;
  using R = Kf2EncodeColumnarRequest;
  static const json::RecordSpec record_spec("Kf2EncodeColumnarRequest", {
      field("rowCount", &R::rowCount),
      field("schemaColumns", &R::schemaColumns),
      field("storageModeByKey", &R::storageModeByKey),
      field("meta", &R::meta),
      field("coreColumns", &R::coreColumns),
      field("valueColumns", &R::valueColumns),
      field("changeSeries", &R::changeSeries),
      field("payloadMode", &R::payloadMode),
      field("integrityContext", &R::integrityContext).defaulted(),
  });
  return record_spec;
}

std::vector<double> core_column_values(ByteSpan bytes, std::uint32_t rows) {
  std::vector<double> out(rows, std::nan(""));
  const std::size_t n = std::min<std::size_t>(bytes.size() / 8, rows);
  if (n != 0) std::memcpy(out.data(), bytes.data(), 8 * n);
  return out;
}

bool is_f64_value_column(const Kf2ValueColumnBytes& column) { return ascii_iequals(trim(column.type), "float64"); }

bool is_i64_value_column(const Kf2ValueColumnBytes& column) {
  const std::string_view type = trim(column.type);
  return ascii_iequals(type, "int64") || ascii_iequals(type, "i64");
}

namespace {

// The column's first `rows` values as f32 ("float64" values rounded, "int64" values converted in one
// rounding), NaN past its end.
std::vector<float> f32_values(const Kf2ValueColumnBytes& c, std::uint32_t rows) {
  std::vector<float> out(rows);
  std::size_t n = 0;
  if (is_f64_value_column(c)) {
    n = std::min<std::size_t>(c.bytes.size() / 8, rows);
    for (std::size_t i = 0; i < n; ++i) {
      double d;
      std::memcpy(&d, c.bytes.data() + 8 * i, 8);
      out[i] = static_cast<float>(d);
    }
  } else if (is_i64_value_column(c)) {
    n = std::min<std::size_t>(c.bytes.size() / 8, rows);
    for (std::size_t i = 0; i < n; ++i) {
      std::int64_t v;
      std::memcpy(&v, c.bytes.data() + 8 * i, 8);
      out[i] = static_cast<float>(v);
    }
  } else {
    n = std::min<std::size_t>(c.bytes.size() / 4, rows);
    if (n != 0) std::memcpy(out.data(), c.bytes.data(), 4 * n);
  }
  for (std::size_t i = n; i < rows; ++i) std::memcpy(&out[i], &kNanF32Bits, 4);
  return out;
}

}  // namespace

std::optional<std::vector<float>> value_column_as_f32(const std::vector<Kf2ValueColumnBytes>& columns,
                                                      std::string_view key, std::uint32_t rows) {
  for (const Kf2ValueColumnBytes& c : columns) {
    if (normalize_kf2_column_key(c.key) == key) return f32_values(c, rows);
  }
  return std::nullopt;
}

TruncatedChangeSeries truncate_change_series(const Kf2ChangeSeriesBytes& series) {
  const std::size_t n = std::min(series.idxBytes.size() / 4, series.valBytes.size() / 4);
  return {Bytes(series.idxBytes.begin(), series.idxBytes.begin() + 4 * n),
          Bytes(series.valBytes.begin(), series.valBytes.begin() + 4 * n), n};
}

Result<Kf2CanonicalEncoding> encode_canonical_columnar(Kf2EncodeColumnarRequest request, Executor& executor) {
  const auto started = std::chrono::steady_clock::now();
  const std::uint32_t n = request.rowCount;
  Kf2CanonicalEncoding out;
  out.integrityContext = request.integrityContext.value_or(LogIntegrityContext{});
  if (read_kf2_file_source_flags(request.meta)) out.integrityContext.ignoreLargeTimeGaps = true;
  if (!out.integrityContext.nowMs) out.integrityContext.nowMs = integrity_wall_clock_ms();
  if (beyond_page_clock(out.integrityContext.nowMs)) {
    return fail(time_out_of_range_message("integrityContext.nowMs"));
  }
  // The check reads the request's columns where they lie, and may run while the record built from
  // them is read: moving a column keeps its buffer, and fitting it to n rows below neither reallocates
  // nor writes the rows of a column the check reads in place (those cover every row).
  const ColumnarIntegrityCheck integrity(n, request.coreColumns, request.valueColumns, out.integrityContext);
  const auto prepared = std::chrono::steady_clock::now() - started;
  auto check_integrity = [&] {
    const auto checking = std::chrono::steady_clock::now();
    out.logIntegrity = integrity.run();
    const auto spent = prepared + (std::chrono::steady_clock::now() - checking);
    out.integrityMs = round_half_away(std::chrono::duration<double, std::micro>(spent).count()) / 1000.0;
  };
  if (n == 0) {
    check_integrity();
    return fail("KF2 native columnar encode requires at least one row.");
  }

  Kf2ColumnarRecord& r = out.record;
  // The request is spent here: its columns move into the record and are only cut or padded to n rows.
  r.coreColumns = {fit_column_bytes(std::move(request.coreColumns.ts), n, 8, kNanF64Bits),
                   fit_column_bytes(std::move(request.coreColumns.lat), n, 8, kNanF64Bits),
                   fit_column_bytes(std::move(request.coreColumns.lon), n, 8, kNanF64Bits)};
  std::unordered_map<std::string, Kf2ValueColumnBytes*> values;
  for (Kf2ValueColumnBytes& c : request.valueColumns) {
    std::string key = normalize_kf2_column_key(c.key);
    if (!key.empty()) values[std::move(key)] = &c;
  }
  std::unordered_map<std::string, Kf2ChangeSeriesBytes*> changes;
  for (Kf2ChangeSeriesBytes& c : request.changeSeries) {
    std::string key = normalize_kf2_column_key(c.key);
    if (!key.empty()) changes[std::move(key)] = &c;
  }
  std::vector<std::string> keys;
  for (const std::string& name : request.schemaColumns) {
    std::string key = normalize_kf2_column_key(name);
    if (!key.empty() && key != "timestamp" && key != "latitude" && key != "longitude") keys.push_back(std::move(key));
  }
  for (const auto& [key, column] : values) keys.push_back(key);
  for (const auto& [key, series] : changes) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  for (const std::string& key : keys) {
    auto mode_it = request.storageModeByKey.find(key);
    const std::string mode = mode_it == request.storageModeByKey.end() ? std::string() : ascii_lower(mode_it->second);
    if (is_candidate_key(key)) r.candidateKeys.push_back(key);
    if (mode == "change") {
      if (auto it = changes.find(key); it != changes.end()) {
        TruncatedChangeSeries t = truncate_change_series(*it->second);
        if (t.count > 0) {
          const Bytes& ts = it->second->tsBytes;
          Bytes ts_cut(ts.begin(), ts.begin() + std::min(ts.size(), 8 * t.count));
          r.storageModeByKey[key] = "change";
          r.changeBasedKeys.push_back(key);
          r.schemaColumns.push_back(key);
          r.changeSeries.push_back({key, std::move(t.idxBytes), std::move(ts_cut), std::move(t.valBytes), n});
          continue;
        }
      }
    }
    if (auto it = values.find(key); it != values.end()) {
      // Each normalised key names one column, so a column moves out at most once. Dense columns are
      // stored as f32: a column of f64 or int64 values is converted (into bytes of its own: the
      // integrity check may be reading the column), not cut into halves of its values.
      Bytes bytes;
      if (!is_f32_value_column(*it->second)) {
        const std::vector<float> narrowed = f32_values(*it->second, n);
        bytes.resize(narrowed.size() * 4);
        std::memcpy(bytes.data(), narrowed.data(), bytes.size());
      } else {
        bytes = fit_column_bytes(std::move(it->second->bytes), n, 4, kNanF32Bits);
      }
      r.storageModeByKey[key] = "dense";
      r.schemaColumns.push_back(key);
      r.valueColumns.push_back({key, "float32", std::move(bytes), n});
    }
  }
  r.meta = std::move(request.meta);
  r.parseMode = "canonical-encode-request";
  r.rowCount = n;
  std::uint64_t total = 0;
  for (const Bytes* b : {&r.coreColumns.ts, &r.coreColumns.lat, &r.coreColumns.lon}) total = saturating_add_u64(total, b->size());
  for (const auto& c : r.valueColumns) total = saturating_add_u64(total, c.bytes.size());
  for (const auto& c : r.changeSeries) {
    total = saturating_add_u64(total, c.idxBytes.size());
    total = saturating_add_u64(total, c.tsBytes.size());
    total = saturating_add_u64(total, c.valBytes.size());
  }
  r.bytes.payloadBytes = total;
  r.bytes.returnedBytes = total;
  if (n >= kSplitEncodeRows) {
    run_parts(executor, 2, [&](std::size_t part) {
      if (part == 0) resolve_record_saved_wind(r);
      else check_integrity();
    });
  } else {
    check_integrity();
    resolve_record_saved_wind(r);
  }
  return out;
}

}  // namespace bw::core
