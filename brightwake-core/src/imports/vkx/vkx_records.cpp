// The VKX record stream: fixed-length records keyed by their first byte, read in one forward pass into
// location rows, held telemetry values, timer events and start-line pings.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <set>
#include <unordered_map>

#include "brightwake/core/imports/vkx/vkx.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Total record length per key byte (key included); 0 for a key the stream does not define.
constexpr std::array<std::uint8_t, 256> kRecordLength = [] {
  std::array<std::uint8_t, 256> t{};
  t[0x01] = 33; t[0x02] = 45; t[0x03] = 21; t[0x04] = 14; t[0x05] = 18; t[0x06] = 19;
  t[0x07] = 13; t[0x08] = 14; t[0x0A] = 21; t[0x0B] = 17; t[0x0C] = 13; t[0x0E] = 17;
  t[0x0F] = 21; t[0x10] = 13; t[0x20] = 14; t[0x21] = 53; t[0xFE] = 3;  t[0xFF] = 8;
  return t;
}();

// Zero-speed position records kept for the diagnostics.
constexpr std::size_t kMaxZeroSpeedSamples = 12;
// Radians to degrees in single precision, as the orientation angles are computed.
constexpr float kRadToDegF = 57.29578f;

// Little-endian fields, read in place (the shared loads are inline).
float read_f32(const std::uint8_t* p) { return load_le<float>(p); }
std::int32_t read_i32(const std::uint8_t* p) { return load_le<std::int32_t>(p); }
std::uint32_t read_u32(const std::uint8_t* p) { return load_le<std::uint32_t>(p); }
std::int64_t record_time(const std::uint8_t* p) { return load_le<std::int64_t>(p + 1); }

// The values a position record carries itself, in the order they enter a row.
enum OwnValue : std::size_t { kOwnSog, kOwnCog, kHeel, kRoll, kPitch, kHeading, kAltitude, kOwnCount };
constexpr std::array<std::string_view, kOwnCount> kOwnNames = {"sog",   "cog",     "heel",    "roll",
                                                                 "pitch", "heading", "altitude"};

struct PendingRow {
  std::int64_t time;
  double latitude;
  double longitude;
  std::array<float, kOwnCount> own;
  // Telemetry samples recorded before the row: the row holds the latest of each name among them.
  std::uint32_t epoch;
};

// Location rows as columns. A record of the last row's time merges into that row, the later record's
// values winning (its own values where present): merging neighbours of one time as they come gives the
// rows a stable sort by time and a merge of equal times would give.
struct PendingRows {
  std::vector<std::int64_t> time;
  std::vector<double> latitude, longitude;
  std::array<std::vector<float>, kOwnCount> own;
  std::vector<std::uint32_t> epoch;

  std::size_t size() const { return time.size(); }
  void reserve(std::size_t n) {
    time.reserve(n);
    latitude.reserve(n);
    longitude.reserve(n);
    for (auto& column : own) column.reserve(n);
    epoch.reserve(n);
  }
  void add(const PendingRow& r) {
    if (!time.empty() && time.back() == r.time) {
      latitude.back() = r.latitude;
      longitude.back() = r.longitude;
      epoch.back() = r.epoch;  // the later snapshot holds every name the earlier one did
      for (std::size_t k = 0; k < kOwnCount; ++k) {
        if (!std::isnan(r.own[k])) own[k].back() = r.own[k];
      }
      return;
    }
    time.push_back(r.time);
    latitude.push_back(r.latitude);
    longitude.push_back(r.longitude);
    for (std::size_t k = 0; k < kOwnCount; ++k) own[k].push_back(r.own[k]);
    epoch.push_back(r.epoch);
  }
  PendingRow row(std::size_t i) const {
    PendingRow r{time[i], latitude[i], longitude[i], {}, epoch[i]};
    for (std::size_t k = 0; k < kOwnCount; ++k) r.own[k] = own[k][i];
    return r;
  }
};

struct TelemetrySample {
  std::uint32_t name;
  std::int64_t time;
  float value;
};

struct Orientation {
  float heel, pitch, heading;
};

std::optional<Orientation> orientation_of(float w, float x, float y, float z) {
  if (!std::isfinite(w) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return std::nullopt;
  Orientation o;
  o.heel = std::atan2(2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y)) * kRadToDegF;
  o.pitch = std::asin(std::clamp(2.0f * (w * y - x * z), -1.0f, 1.0f)) * kRadToDegF;
  float heading = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (z * z + y * y)) * kRadToDegF;
  // The remainder of a value inside (-360, 360) is that value: the division is skipped.
  if (!(std::fabs(heading) < 360.0f)) heading = std::fmod(heading, 360.0f);
  if (heading < 0) heading += 360.0f;
  if (heading >= 360.0f) heading = 0.0f;  // a hair to port of north rounds up to 360: it is north
  o.heading = heading;
  return o;
}

json::Value number_or_null(double v) { return json::Value(v); }  // non-finite becomes null

// Value names: the telemetry names known up front, then load-sensor columns as they appear.
class ValueNames {
 public:
  std::uint32_t fixed(std::string_view name) { return intern(name).value(); }
  std::optional<std::uint32_t> intern(std::string_view name) {
    if (auto it = index_.find(std::string(name)); it != index_.end()) return it->second;
    if (names_.size() >= kMaxVkxValueNames) return std::nullopt;
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    index_.emplace(names_.back(), id);
    return id;
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t> index_;
};

// Load-sensor name: Latin-1 text up to the first zero byte, trimmed.
std::string load_sensor_name(const std::uint8_t* p) {
  std::string name;
  for (int i = 0; i < 4 && p[i] != 0; ++i) append_utf8(name, static_cast<char32_t>(p[i]));
  return std::string(bw::trim(name));
}

// Lower-case ASCII letters and digits, every other run of characters one "_" inside the key.
std::string load_sensor_key(std::string_view name) {
  std::string key;
  bool separator = false;
  for (unsigned char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || digit) {
      if (separator && !key.empty()) key += '_';
      key += letter ? static_cast<char>(c | 0x20) : static_cast<char>(c);
      separator = false;
    } else if ((c & 0xC0) != 0x80) {
      separator = true;  // one per character: continuation bytes of a UTF-8 sequence add nothing
    }
  }
  return key;
}

std::string load_sensor_abbreviation(std::string_view name) {
  std::string two;
  for (unsigned char c : name) {
    if (two.size() == 2) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) two += static_cast<char>(c & ~0x20);
    else if (c >= '0' && c <= '9') two += static_cast<char>(c);
  }
  while (two.size() < 2) two += 'X';
  return "LD" + two;
}

json::Value load_registry_patch(const std::string& column, std::string_view name) {
  json::Object patch;
  patch.insert("showname", "Load " + std::string(name));
  patch.insert("abbreviation", load_sensor_abbreviation(name));
  for (const char* key : {"islocpoints", "isonlyroundnumber", "is360degrees", "isignoreallzeros", "windrecalc"}) {
    patch.insert(key, "FALSE");
  }
  patch.insert("digitsshow", "2");
  for (const char* key : {"needsvalarr", "needsmed", "needsmode", "needsavg", "needsmin", "needsmax", "issmoothable"}) {
    patch.insert(key, "TRUE");
  }
  patch.insert("changeonly", "no");
  return json::make_object({{"key", column}, {"patch", json::Value(std::move(patch))}});
}

// The "inrace" series: from which row on the boat was racing (1.0) or not (0.0).
Kf2ChangeSeriesBytes in_race_series(std::span<const std::int64_t> times, std::vector<VkxTimerEvent> events) {
  std::sort(events.begin(), events.end(), [](const VkxTimerEvent& a, const VkxTimerEvent& b) {
    return a.time != b.time ? a.time < b.time : a.sequence < b.sequence;
  });
  auto value_of = [](const VkxTimerEvent& e) { return e.type == kVkxRaceStart ? 1.0f : 0.0f; };
  std::vector<std::int32_t> rows;
  std::vector<double> change_times;
  std::vector<float> values;
  std::size_t next = 0;
  float emitted = 0.0f;
  while (next < events.size() && events[next].time <= times.front()) emitted = value_of(events[next++]);
  rows.push_back(0);
  change_times.push_back(static_cast<double>(times.front()));
  values.push_back(emitted);
  struct Change {
    std::size_t row;
    std::int64_t time;
    float value;
  };
  std::optional<Change> pending;
  auto emit = [&](const Change& c) {
    rows.push_back(static_cast<std::int32_t>(c.row));
    change_times.push_back(static_cast<double>(c.time));
    values.push_back(c.value);
    emitted = c.value;
  };
  for (; next < events.size() && events[next].time <= times.back(); ++next) {
    const std::int64_t te = events[next].time;
    const float ve = value_of(events[next]);
    const auto r = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), te) - times.begin());
    if (pending && pending->row != r) {
      if (pending->value != emitted) emit(*pending);
      pending.reset();
    }
    if (pending) {
      if (pending->value != ve) pending = Change{r, te, ve};
      continue;
    }
    if (ve != emitted) pending = Change{r, te, ve};
  }
  if (pending && pending->value != emitted) emit(*pending);
  Kf2ChangeSeriesBytes series;
  series.key = "inrace";
  series.idxBytes = encode_i32_column_bytes(rows);
  series.tsBytes = encode_f64_column_bytes(change_times);
  series.valBytes = encode_f32_column_bytes(values);
  series.length = static_cast<std::uint32_t>(times.size());
  return series;
}

std::string header_count_text(std::size_t key, std::uint64_t count) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "0x";
  text += kHex[key >> 4];
  text += kHex[key & 15];
  return text + "=" + std::to_string(count);
}

}  // namespace

namespace {

// The nearer of the rows at `at` (the first at or after t) and before it; the earlier wins a tie.
std::size_t nearer_row(std::span<const std::int64_t> times, std::int64_t t, std::size_t at) {
  if (at == times.size()) return times.size() - 1;
  if (at == 0) return 0;
  // Unsigned differences of ordered int64 values never overflow.
  const std::uint64_t after = static_cast<std::uint64_t>(times[at]) - static_cast<std::uint64_t>(t);
  const std::uint64_t before = static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(times[at - 1]);
  return before <= after ? at - 1 : at;
}

// The first row at or after t, looked for next to the previous answer first: samples arrive in file
// order, which is nearly time order.
std::size_t first_row_at_or_after(std::span<const std::int64_t> times, std::int64_t t, std::size_t hint) {
  constexpr std::size_t kSteps = 4;
  if (hint < times.size() && times[hint] < t) {
    for (std::size_t step = 0; step < kSteps && hint < times.size() && times[hint] < t; ++step) ++hint;
    if (hint == times.size() || times[hint] >= t) return hint;
    return static_cast<std::size_t>(std::lower_bound(times.begin() + static_cast<std::ptrdiff_t>(hint), times.end(), t) -
                                    times.begin());
  }
  hint = std::min(hint, times.size());
  if (hint == 0 || times[hint - 1] < t) return hint;
  return static_cast<std::size_t>(std::lower_bound(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(hint), t) -
                                  times.begin());
}

}  // namespace

std::size_t vkx_nearest_row(std::span<const std::int64_t> times, std::int64_t t) {
  return nearer_row(times, t, static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin()));
}

Result<VkxRecordSet> decode_vkx_records(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail(std::string(kVkxEmptyBytesMessage));

  std::array<std::uint64_t, 256> header_counts{};
  ValueNames names;
  const std::uint32_t declination = names.fixed("declination_deg");
  const std::uint32_t mounted = names.fixed("mounted");
  const std::uint32_t logging_rate = names.fixed("telemetry_logging_rate_hz");
  const std::uint32_t awa = names.fixed("awa");
  const std::uint32_t aws = names.fixed("aws");
  const std::uint32_t stw_forward = names.fixed("speed_through_water_forward");
  const std::uint32_t stw_horizontal = names.fixed("speed_through_water_horizontal");
  const std::uint32_t depth = names.fixed("depth");
  const std::uint32_t temperature = names.fixed("temperature");
  const std::array<std::uint32_t, 3> shift_stbd = {names.fixed("shift_angle_stbd_deg"), names.fixed("shift_speed_stbd"),
                                                   names.fixed("shift_source_stbd")};
  const std::array<std::uint32_t, 3> shift_port = {names.fixed("shift_angle_port_deg"), names.fixed("shift_speed_port"),
                                                   names.fixed("shift_source_port")};

  PendingRows file_rows;
  std::vector<TelemetrySample> samples;
  std::vector<VkxLinePing> pings;
  {
    // The records counted first (a walk over the keys, stopping where the decoding will), so that the
    // row columns, which become the log's, are sized once and no larger than needed, and the samples
    // and pings are not copied as they grow.
    std::array<std::size_t, 256> records{};
    // Position records, the usual ones, advance by a constant: the next record's place does not wait
    // for a load of this one's length.
    constexpr std::size_t kPositionLength = kRecordLength[0x02];
    for (std::size_t at = 0; at < bytes.size() && kRecordLength[bytes[at]] != 0;) {
      const std::uint8_t key = bytes[at];
      if (key == 0x02 && kPositionLength <= bytes.size() - at) {
        ++records[0x02];
        at += kPositionLength;
        continue;
      }
      if (kRecordLength[key] > bytes.size() - at) break;
      ++records[key];
      at += kRecordLength[key];
    }
    file_rows.reserve(records[0x02]);
    pings.reserve(records[0x05]);
    // At most the values each kind records.
    samples.reserve(records[0x03] + 3 * records[0x06] + 2 * (records[0x08] + records[0x0A] + records[0x0B]) +
                    records[0x0C] + records[0x0F] + records[0x10]);
  }
  std::vector<VkxTimerEvent> timer_events;
  std::vector<std::int64_t> start_times;
  json::Array registry_patches;
  std::set<std::string> patched_columns;
  std::set<std::string> dropped_columns;
  // The load-sensor columns of the first name bytes seen (none: no column).
  struct LoadSensorColumn {
    std::uint32_t raw;
    std::optional<std::uint32_t> id;
  };
  constexpr std::size_t kLoadSensorsKept = 16;
  std::vector<LoadSensorColumn> load_sensors;
  json::Array zero_speed_samples;
  std::uint64_t count02 = 0, count04 = 0, count05 = 0;
  std::uint32_t rejected_rows = 0;
  bool rows_in_time_order = true;  // the position records' times never go back

  auto record_vkx_telemetry = [&](std::uint32_t name, std::int64_t time, float value) {
    if (!std::isfinite(value)) return;
    samples.push_back({name, time, value});
  };

  std::string_view break_reason = "end_of_file";
  std::optional<std::uint8_t> unknown_header;
  std::int64_t unknown_header_pos = -1;
  std::size_t offset = 0;
  const std::size_t size = bytes.size();
  while (offset < size) {
    const std::uint8_t key = bytes[offset];
    ++header_counts[key];
    const std::size_t length = kRecordLength[key];
    if (length == 0) {
      break_reason = "unknown_header";
      unknown_header = key;
      unknown_header_pos = static_cast<std::int64_t>(offset);
      break;
    }
    if (length > size - offset) {
      break_reason = "truncated_record";
      break;
    }
    const std::uint8_t* p = bytes.data() + offset;
    const std::int64_t t = length >= 9 ? record_time(p) : 0;
    switch (key) {
      case 0x02: {
        const double lat = static_cast<double>(read_i32(p + 9)) / 10000000.0;
        const double lon = static_cast<double>(read_i32(p + 13)) / 10000000.0;
        const float sog_ms = read_f32(p + 17);
        const float cog_rad = read_f32(p + 21);
        const float altitude = read_f32(p + 25);
        const double speed_kn = static_cast<double>(sog_ms) * kVkxKnotsPerMetrePerSecond;
        // norm360 of a course already in [0, 360) is the course itself: the usual record needs no call.
        const double course_raw = static_cast<double>(cog_rad) * 180.0 / std::numbers::pi;
        const double course_deg = course_raw >= 0.0 && course_raw < 360.0 ? course_raw : norm360(course_raw);
        const auto o = orientation_of(read_f32(p + 29), read_f32(p + 33), read_f32(p + 37), read_f32(p + 41));
        if (std::isfinite(course_deg) && std::isfinite(speed_kn) && std::fabs(course_deg) < 1e-9 &&
            std::fabs(speed_kn) < 1e-9 && zero_speed_samples.size() < kMaxZeroSpeedSamples) {
          auto angle = [&](float Orientation::*m) { return o ? number_or_null((*o).*m) : json::Value(); };
          zero_speed_samples.emplace_back(json::make_object({{"offset", static_cast<std::uint64_t>(offset)},
                                                             {"ts", t},
                                                             {"lat", number_or_null(lat)},
                                                             {"lon", number_or_null(lon)},
                                                             {"sogMs", number_or_null(sog_ms)},
                                                             {"cogRad", number_or_null(cog_rad)},
                                                             {"altitude", number_or_null(altitude)},
                                                             {"heading", angle(&Orientation::heading)},
                                                             {"heel", angle(&Orientation::heel)},
                                                             {"pitch", angle(&Orientation::pitch)}}));
        }
        ++count02;
        // (0, 0) is the device's fill for "no fix", not a place the boat was.
        if (!(std::fabs(lat) <= 90.0) || !(std::fabs(lon) <= 180.0) || (lat == 0.0 && lon == 0.0)) {
          rejected_rows = saturating_add_u32(rejected_rows, 1);
          break;
        }
        if (file_rows.size() > 0 && t < file_rows.time.back()) rows_in_time_order = false;
        const float nan = absent_f32();
        PendingRow row{t, lat, lon, {nan, nan, nan, nan, nan, nan, nan}, static_cast<std::uint32_t>(samples.size())};
        row.own[kOwnSog] = static_cast<float>(speed_kn);
        row.own[kOwnCog] = static_cast<float>(course_deg);
        if (o) {
          row.own[kHeel] = o->heel;
          row.own[kRoll] = o->heel;
          row.own[kPitch] = o->pitch;
          row.own[kHeading] = o->heading;
        }
        row.own[kAltitude] = altitude;
        for (float& v : row.own) {
          if (!std::isfinite(v)) v = nan;
        }
        file_rows.add(row);
        break;
      }
      case 0x03:
        record_vkx_telemetry(declination, t, static_cast<float>(static_cast<double>(read_f32(p + 9)) * 180.0 / std::numbers::pi));
        break;
      case 0x04: {
        ++count04;
        const std::uint8_t type = p[9];
        if (type == kVkxRaceStart || type == kVkxRaceEnd) {
          timer_events.push_back({t, static_cast<std::uint32_t>(timer_events.size()), type});
          if (type == kVkxRaceStart) start_times.push_back(t);
        }
        break;
      }
      case 0x05: {
        ++count05;
        const std::uint8_t side = p[9];
        const double lat = read_f32(p + 10);
        const double lon = read_f32(p + 14);
        if (side <= 1 && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0) pings.push_back({t, lat, lon, side});
        break;
      }
      case 0x06: {
        const std::uint8_t side = p[9];
        if (side > 1) break;
        const auto& ids = side == 1 ? shift_port : shift_stbd;
        record_vkx_telemetry(ids[0], t, static_cast<float>(norm360(read_f32(p + 11))));
        record_vkx_telemetry(ids[1], t, read_f32(p + 15));
        record_vkx_telemetry(ids[2], t, static_cast<float>(p[10]));
        break;
      }
      case 0x08:
        record_vkx_telemetry(mounted, t, (read_u32(p + 9) & 1u) ? 1.0f : 0.0f);
        record_vkx_telemetry(logging_rate, t, static_cast<float>(p[13]));
        break;
      case 0x0A:
        record_vkx_telemetry(awa, t, read_f32(p + 9));
        record_vkx_telemetry(aws, t, static_cast<float>(static_cast<double>(read_f32(p + 13)) * kVkxKnotsPerMetrePerSecond));
        break;
      case 0x0B:
        record_vkx_telemetry(stw_forward, t,
                         static_cast<float>(static_cast<double>(read_f32(p + 9)) * kVkxKnotsPerMetrePerSecond));
        record_vkx_telemetry(stw_horizontal, t,
                         static_cast<float>(static_cast<double>(read_f32(p + 13)) * kVkxKnotsPerMetrePerSecond));
        break;
      case 0x0C: record_vkx_telemetry(depth, t, read_f32(p + 9)); break;
      case 0x10: record_vkx_telemetry(temperature, t, read_f32(p + 9)); break;
      case 0x0F: {
        // A sensor's name bytes give the same column every time: the answer is looked up once.
        const std::uint32_t raw = read_u32(p + 9);
        const auto known = std::find_if(load_sensors.begin(), load_sensors.end(),
                                        [&](const LoadSensorColumn& c) { return c.raw == raw; });
        if (known != load_sensors.end()) {
          if (known->id) record_vkx_telemetry(*known->id, t, read_f32(p + 13));
          break;
        }
        LoadSensorColumn answer{raw, std::nullopt};
        const std::string name = load_sensor_name(p + 9);
        const std::string key = name.empty() ? std::string() : load_sensor_key(name);
        if (!key.empty()) {
          std::string column = "load_" + key;
          answer.id = names.intern(column);
          if (!answer.id) {
            dropped_columns.insert(std::move(column));
          } else {
            record_vkx_telemetry(*answer.id, t, read_f32(p + 13));
            if (patched_columns.insert(column).second) registry_patches.push_back(load_registry_patch(column, name));
          }
        }
        if (load_sensors.size() < kLoadSensorsKept) load_sensors.push_back(answer);
        break;
      }
      default: break;  // kinds that are only counted
    }
    offset += length;
  }

  if (file_rows.size() == 0) {
    return fail("Vakaros VKX contains no valid location rows (break reason: " + std::string(break_reason) + ").");
  }

  // Rows by time (the usual stream is in order already); records of one time merge into one row.
  if (!rows_in_time_order) {
    std::vector<std::uint32_t> order(file_rows.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return file_rows.time[a] < file_rows.time[b]; });
    PendingRows sorted;
    sorted.reserve(order.size());
    for (std::uint32_t i : order) sorted.add(file_rows.row(i));
    file_rows = std::move(sorted);
  }
  PendingRows& rows = file_rows;
  const std::size_t n = rows.size();

  VkxRecordSet set;
  VkxLocationRows& out = set.rows;
  out.time = std::move(rows.time);
  out.latitude = std::move(rows.latitude);
  out.longitude = std::move(rows.longitude);

  // Held values: each row carries the latest value of every name recorded before its position record.
  const std::size_t name_count = names.names().size();
  std::vector<std::vector<float>> telemetry(name_count);
  auto column_of = [&](std::uint32_t name) -> std::vector<float>& {
    if (telemetry[name].empty()) telemetry[name].assign(n, absent_f32());
    return telemetry[name];
  };
  {
    // Names in the order first seen: the latest value of each and its column.
    constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> seen_slot(name_count, kUnseen);
    std::vector<float> seen_latest;
    std::vector<float*> seen_columns;  // the columns are sized once, so their storage stays put
    std::size_t s = 0;
    // The samples before `epoch` taken in, then rows [from, to) hold the latest of every name seen.
    auto hold = [&](std::uint32_t epoch, std::size_t from, std::size_t to) {
      for (; s < epoch; ++s) {
        const std::uint32_t name = samples[s].name;
        if (seen_slot[name] == kUnseen) {
          seen_slot[name] = static_cast<std::uint32_t>(seen_latest.size());
          seen_latest.push_back(0.0f);
          seen_columns.push_back(column_of(name).data());
        }
        seen_latest[seen_slot[name]] = samples[s].value;
      }
      for (std::size_t k = 0; k < seen_columns.size(); ++k) {
        std::fill(seen_columns[k] + from, seen_columns[k] + to, seen_latest[k]);
      }
    };
    if (rows_in_time_order) {
      // Rows in file order: their snapshots only grow, and rows of one snapshot hold the same values.
      for (std::size_t i = 0; i < n;) {
        std::size_t end = i + 1;
        while (end < n && rows.epoch[end] == rows.epoch[i]) ++end;
        hold(rows.epoch[i], i, end);
        i = end;
      }
    } else {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> by_epoch(n);
      for (std::size_t i = 0; i < n; ++i) by_epoch[i] = {rows.epoch[i], static_cast<std::uint32_t>(i)};
      if (!std::is_sorted(by_epoch.begin(), by_epoch.end())) std::sort(by_epoch.begin(), by_epoch.end());
      for (const auto& [epoch, row] : by_epoch) hold(epoch, row, row + 1);
    }
  }
  // Then every sample lands on the row nearest to it in time.
  std::size_t hint = 0;
  for (const TelemetrySample& sample : samples) {
    hint = first_row_at_or_after(out.time, sample.time, hint);
    column_of(sample.name)[nearer_row(out.time, sample.time, hint)] = sample.value;
  }
  std::vector<TelemetrySample>().swap(samples);

  for (std::size_t k = 0; k < kOwnCount; ++k) {
    const std::vector<float>& column = rows.own[k];
    if (std::any_of(column.begin(), column.end(), [](float v) { return !std::isnan(v); })) {
      out.values.push_back({std::string(kOwnNames[k]), std::move(rows.own[k])});
    }
  }
  for (std::size_t id = 0; id < name_count; ++id) {
    if (!telemetry[id].empty()) out.values.push_back({names.names()[id], std::move(telemetry[id])});
  }
  std::sort(out.values.begin(), out.values.end(),
            [](const VkxValueColumn& a, const VkxValueColumn& b) { return a.name < b.name; });
  rows = PendingRows{};

  set.inRace = in_race_series(out.time, timer_events);
  VkxStartLineAnalysis analysis = analyse_vkx_start_line(out, pings, start_times, timer_events);
  set.raceStartTime = analysis.raceStartTime;
  set.portStart = analysis.portStart;
  set.stbdStart = analysis.stbdStart;
  set.markTracks = std::move(analysis.markTracks);
  set.startEvents = std::move(analysis.startEvents);
  set.valueRegistryPatches = std::move(registry_patches);

  json::Object& stats = analysis.eventStats;
  stats.insert("prefix02Count", count02);
  stats.insert("prefix04Count", count04);
  stats.insert("prefix05Count", count05);
  stats.insert("unknownHeader", unknown_header ? json::Value(static_cast<std::uint64_t>(*unknown_header)) : json::Value());
  stats.insert("unknownHeaderPos", unknown_header_pos);
  stats.insert("breakReason", break_reason);
  json::Array all_headers;
  for (std::size_t k = 0; k < header_counts.size(); ++k) {
    if (header_counts[k] > 0) all_headers.emplace_back(header_count_text(k, header_counts[k]));
  }
  stats.insert("allHeaders", std::move(all_headers));
  stats.insert("zeroSogCog02Samples", std::move(zero_speed_samples));
  set.eventStats = json::Value(std::move(stats));

  json::Object diagnostics;
  diagnostics.insert("sourceFormat", "vakaros_vkx");
  diagnostics.insert("sourceBytes", static_cast<std::uint64_t>(bytes.size()));
  diagnostics.insert("parsedRows", static_cast<std::uint64_t>(n));
  diagnostics.insert("skippedInvalidCoreRows", rejected_rows);
  diagnostics.insert("valueColumns", static_cast<std::uint64_t>(out.values.size()));
  if (!dropped_columns.empty()) {
    diagnostics.insert("skippedExtraValueColumns", static_cast<std::uint64_t>(dropped_columns.size()));
  }
  diagnostics.insert("eventStats", set.eventStats);
  set.parseDiagnostics = json::Value(std::move(diagnostics));
  return set;
}

}  // namespace bw::core
