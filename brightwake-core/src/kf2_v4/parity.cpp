// Column-by-column comparison of a written file with its record, as raw bytes (NaN payloads and
// signed zeros must match exactly).
#include "brightwake/core/kf2_v4/parity.h"

#include <algorithm>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/write_policy.h"

namespace bw::core {
namespace {

// Checks that a written file holds exactly what its record holds, stopping at the first difference
// with a failure that says which check or column broke. Row count and metadata come first, then
// the set of column keys, then the bytes of each column. The key check precedes the column loops,
// so these can walk the record's columns alone without missing an extra one in the file. Comparing
// bytes rather than numbers keeps 0.0 and -0.0 apart and lets identical NaNs match.
bool same_bytes(ByteSpan a, ByteSpan b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

}  // namespace

Status check_kf2_v4_parity(const Kf2V4File& file, const Kf2ColumnarRecord& record, const json::Value& expected_meta) {
  if (file.rowCount != record.rowCount) return fail("KF2 v4 columnar row-count or metadata parity failed.");
  auto meta = decode_kf2_v4_metadata(file);
  if (!meta) return meta.failure();
  // The value model keeps unsigned, signed and float numbers apart, so equality is the portable one.
  if (!(*meta == expected_meta)) return fail("KF2 v4 columnar row-count or metadata parity failed.");

  // Keys from all three kinds of column are pooled and sorted, so their order in the record does
  // not matter. Duplicates are kept, and a key listed twice here but once in the schema fails.
  std::vector<std::string> columns;
  for (const auto& c : record.valueColumns) columns.push_back(c.key);
  for (const auto& c : record.changeSeries) columns.push_back(c.key);
  for (const auto& c : record.typedColumns) columns.push_back(c.key);
  std::stable_sort(columns.begin(), columns.end());
  std::vector<std::string> schema = record.schemaColumns;
  std::stable_sort(schema.begin(), schema.end());
  // The three core keys are skipped and the rest is deliberately left unsorted: the file itself
  // must list its columns in sorted order, so "b", "a" fails even when the record has both.
  const std::vector<std::string> file_columns(file.sourceKeys.begin() + 3, file.sourceKeys.end());
  if (columns != schema || file_columns != columns) return fail("KF2 v4 schema key/order parity failed.");

  const std::pair<const char*, const Bytes*> core[3] = {
      {"timestamp", &record.coreColumns.ts}, {"latitude", &record.coreColumns.lat}, {"longitude", &record.coreColumns.lon}};
  for (const auto& [key, bytes] : core) {
    auto view = read_kf2_v4_value_block(file, key);
    if (!view) return view.failure();
    if (!same_bytes(kf2_v4_block_bytes(view->values), *bytes)) {
      return fail("KF2 v4 core parity failed for " + std::string(key) + ".");
    }
  }
  for (const Kf2ValueColumnBytes& column : record.valueColumns) {
    auto view = read_kf2_v4_value_block(file, column.key);
    if (!view) return view.failure();
    bool equal = false;
    // A dense column may have been stored as changes. It is then expanded to the file's row count
    // first, since the record holds the dense bytes.
    if (view->storageMode == Kf2V4StorageMode::change) {
      if (!view->indexes) return fail("KF2 v4 adaptive source indexes are missing.");
      auto expanded =
          expand_dense_adaptive_source(kf2_v4_block_bytes(*view->indexes), kf2_v4_block_bytes(view->values), file.rowCount);
      if (!expanded) return expanded.failure();
      equal = same_bytes(*expanded, column.bytes);
    } else {
      equal = same_bytes(kf2_v4_block_bytes(view->values), column.bytes);
    }
    if (!equal) return fail("KF2 v4 exact dense-bit parity failed for " + column.key + ".");
  }
  for (const Kf2ChangeSeriesBytes& series : record.changeSeries) {
    auto view = read_kf2_v4_value_block(file, series.key);
    if (!view) return view.failure();
    // A change series must still be stored as changes, with values and indexes both identical;
    // nothing is expanded. The test for missing indexes stands before their dereference.
    if (view->storageMode != Kf2V4StorageMode::change || !same_bytes(kf2_v4_block_bytes(view->values), series.valBytes) ||
        !view->indexes || !same_bytes(kf2_v4_block_bytes(*view->indexes), series.idxBytes)) {
      return fail("KF2 v4 exact change parity failed for " + series.key + ".");
    }
  }
  for (const Kf2TypedColumnBytes& column : record.typedColumns) {
    auto view = read_kf2_v4_value_block(file, column.key);
    if (!view) return view.failure();
    // The scalar type is compared as well, because equal bytes can mean different numbers under
    // another type.
    if (view->scalarType != column.scalarType || !same_bytes(kf2_v4_block_bytes(view->values), column.bytes)) {
      return fail("KF2 v4 exact dense-bit parity failed for " + column.key + ".");
    }
  }
  return {};
}

}  // namespace bw::core
