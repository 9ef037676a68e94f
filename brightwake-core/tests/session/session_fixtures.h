// Snapshot texts of small sessions: logs with the six core columns plus any value, derived or
// subset columns a case needs, every buffer packed as hex.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../snapshot/snapshot_fixtures.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/session/snapshot_load.h"

namespace bw::core::testing {

// Describes one column before packing. Values are held as doubles whatever their scalar type and
// are converted when packed. The change rows decide the storage mode, so an empty list means dense
// and a piecewise column needs at least one change.
struct FixtureColumn {
  std::string key;
  std::string kind = "value";    // core, value, derived, subset
  std::string scalar = "f32";    // scalar type of the values buffer
  std::vector<double> values{};  // dense: one per row; piecewise: one per change
  std::vector<std::int32_t> indexes{};  // non-empty: piecewise constant with these change rows
};

// Packs each value as the bytes of T in memory order, two hex digits per byte. On a little-endian
// machine the i32 value 5 becomes 05000000, and three f32 values give 24 digits.
template <class T>
std::string hex_of(const std::vector<double>& values) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Sized once and written in place: tracks of a hundred thousand rows pass through here.
  std::string out(values.size() * sizeof(T) * 2, '0');
  char* at = out.data();
  for (double v : values) {
    // The conversion drops a fraction for integer types. A value must fit the type, and NaN
    // belongs only in f32 or f64 columns, because converting it to an integer is undefined.
    const T element = static_cast<T>(v);
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &element, sizeof(T));
    for (unsigned char b : bytes) {
      *at++ = kDigits[b >> 4];
      *at++ = kDigits[b & 15];
    }
  }
  return out;
}

inline std::string hex_for(const std::string& scalar, const std::vector<double>& values) {
  if (scalar == "f64") return hex_of<double>(values);
  if (scalar == "f32") return hex_of<float>(values);
  if (scalar == "i32") return hex_of<std::int32_t>(values);
  if (scalar == "u32") return hex_of<std::uint32_t>(values);
  // A type not named above, u8 included, is packed as one byte per value.
  return hex_of<std::uint8_t>(values);
}

inline std::string buffer_text(const std::string& id, const std::string& scalar, const std::vector<double>& values) {
  // The count passed on is the number of elements, not of bytes or digits.
  return packed_buffer(id, scalar, hex_for(scalar, values), static_cast<unsigned>(values.size())).text();
}

// Row i of the core columns: ts 1000 * i, lat 10 + i / 1000, lon 20 + i / 1000, x = y = i, seq i.
inline std::vector<FixtureColumn> core_columns(std::uint64_t length) {
  // The loop below fills these columns by position, so their order here must match the indexes 0
  // to 5.
  std::vector<FixtureColumn> columns = {{"ts", "core", "f64", {}, {}},  {"lat", "core", "f64", {}, {}},
                                        {"lon", "core", "f64", {}, {}}, {"x", "core", "f32", {}, {}},
                                        {"y", "core", "f32", {}, {}},   {"seq", "core", "i32", {}, {}}};
  // A length of 0 leaves six columns without values, which still counts as a full set of core
  // columns.
  for (std::uint64_t i = 0; i < length; ++i) {
    const double r = static_cast<double>(i);
    columns[0].values.push_back(1000.0 * r);
    columns[1].values.push_back(10.0 + r / 1000.0);
    columns[2].values.push_back(20.0 + r / 1000.0);
    columns[3].values.push_back(r);
    columns[4].values.push_back(r);
    columns[5].values.push_back(r);
  }
  return columns;
}

// Builds the log text in three steps: sort the columns, write a source and its buffers for each,
// then put both lists into the log. The extra columns may come in any order, and one key may
// appear under several kinds.
inline std::string session_log(const std::string& log_id, std::uint64_t length, std::vector<FixtureColumn> extra = {}) {
  std::vector<FixtureColumn> columns = core_columns(length);
  for (auto& c : extra) columns.push_back(std::move(c));
  static const std::vector<std::string> kinds = {"core", "value", "derived", "subset"};
  static const std::vector<std::string> core_order = {"ts", "lat", "lon", "x", "y", "seq"};
  // Sorts by kind, then by the fixed core order, then by key. Thus ts ranks as (0, 0, "ts") and a
  // value column sog as (1, 255, "sog"); outside the core kind the middle number is the same for
  // all, so the key decides.
  const auto rank = [](const FixtureColumn& c) {
    const int kind = static_cast<int>(std::find(kinds.begin(), kinds.end(), c.kind) - kinds.begin());
    int core = 255;
    if (c.kind == "core") core = static_cast<int>(std::find(core_order.begin(), core_order.end(), c.key) - core_order.begin());
    return std::make_tuple(kind, core, c.key);
  };
  std::stable_sort(columns.begin(), columns.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  std::vector<std::pair<std::string, std::string>> buffers;
  std::string sources;
  for (const FixtureColumn& c : columns) {
    // The kind is part of each buffer id, so a value column and a subset column with the same key
    // do not share a buffer.
    const std::string prefix = c.kind + ":" + c.key + ":";
    const bool piecewise = !c.indexes.empty();
    ObjectText source = metric_source(c.key, c.kind);
    // The row count is the log's length and the sample count the number of stored values: three
    // changes in a log of six rows give 6 and 3.
    source.set("rowCount", std::to_string(length)).set("sampleCount", std::to_string(c.values.size()));
    buffers.emplace_back(prefix + "values", buffer_text(prefix + "values", c.scalar, c.values));
    if (piecewise) {
      std::vector<double> rows(c.indexes.begin(), c.indexes.end());
      std::vector<double> times;
      // A change's time is the core ts of its row, so row 5 gets 5000. Rows are not checked
      // against the length, which lets a test write a change past the end.
      for (double r : rows) times.push_back(1000.0 * r);
      buffers.emplace_back(prefix + "indexes", buffer_text(prefix + "indexes", "i32", rows));
      buffers.emplace_back(prefix + "timestamps", buffer_text(prefix + "timestamps", "f64", times));
      source.set("storageMode", "\"piecewise_constant\"")
          .set("buffers", "{\"values\":\"" + prefix + "values\",\"indexes\":\"" + prefix + "indexes\",\"timestamps\":\"" +
                              prefix + "timestamps\"}");
    }
    if (!sources.empty()) sources += ",";
    sources += source.text();
  }
  // Buffers are ordered by id and not like the sources: core:lat comes first here, while ts leads
  // the sources. Tests that name a buffer by index rely on this.
  std::sort(buffers.begin(), buffers.end());
  std::string buffer_list;
  for (const auto& b : buffers) buffer_list += (buffer_list.empty() ? "" : ",") + b.second;
  ObjectText log = lean_log();
  // The id goes into both the log and its metadata. It is put between quotes unescaped, so it must
  // not contain quotes or backslashes.
  log.set("logId", "\"" + log_id + "\"")
      .set("length", std::to_string(length))
      .set("metadata", required_metadata().set("logId", "\"" + log_id + "\"").text())
      .set("valueKeys", "[]")
      .set("metricSources", "[" + sources + "]")
      .set("multiscale", "[]")
      .set("buffers", "[" + buffer_list + "]");
  return log.text();
}

// The log texts are joined as they are, without checks, so duplicate or spoiled logs reach the
// loader. No logs give an empty array.
inline std::string session_snapshot(const std::vector<std::string>& logs) {
  std::string list;
  for (const auto& l : logs) list += (list.empty() ? "" : ",") + l;
  return core_state().set("logs", "[" + list + "]").text();
}

// A dense resident column of every value given.
inline ResidentColumn resident_column(std::string key, ColumnKind kind, TypedColumn values) {
  ResidentColumn c;
  c.key = std::move(key);
  c.kind = kind;
  // The length has to be taken before the next line moves the values away.
  c.row_count = c.sample_count = typed_column_length(values);
  c.values = make_typed_buffer(std::move(values));
  return c;
}

// A session loaded from fixture logs; a fixture that does not load fails the test.
inline ResidentSession load_session(const std::vector<std::string>& logs) {
  // Any failure is reported and an empty session returned, so a test that then asks for a log by
  // handle will not find it.
  auto snapshot = deserialize_core_state_snapshot(session_snapshot(logs));
  EXPECT_TRUE(snapshot.ok()) << (snapshot ? "" : snapshot.error());
  if (!snapshot) return {};
  auto session = load_core_state_snapshot(std::move(snapshot).value());
  EXPECT_TRUE(session.ok()) << (session ? "" : session.error().front().message);
  return session ? std::move(session).value() : ResidentSession{};
}

// A value registry of keys with their units, in the order given.
inline std::shared_ptr<ValueRegistry> registry_with_units(
    const std::vector<std::pair<std::string, std::string>>& keys_and_units) {
  auto registry = std::make_shared<ValueRegistry>();
  for (const auto& [key, units] : keys_and_units) {
    ValueDefinition d;
    d.key = key;
    d.units = units;
    // The index is the row's position, so it must be read before the row is appended. A repeated
    // key keeps both rows, but the index then points to the later one.
    registry->key_index[d.key] = registry->rows.size();
    registry->rows.push_back(std::move(d));
  }
  return registry;
}

}  // namespace bw::core::testing
