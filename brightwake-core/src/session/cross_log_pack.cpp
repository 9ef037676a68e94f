// Packing of cross-log inputs, reading of the kernel's outputs and the mutation requests built
// from them.
#include "brightwake/core/session/cross_log_pack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "brightwake/core/columns/column_rows.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns a log's resident columns into kernel input, either copied into one byte pack with offset
// references or viewed in place, then reads the kernel's seven float outputs back and turns values
// into mutation requests. Values that hold for many rows travel as change series: row and value
// are kept only where the value differs from the last one kept. A pack grows as columns are added,
// so a reference's offset is taken just before its bytes go in. Missing required columns are
// errors, while missing leg columns just leave their series unset.
constexpr std::string_view kMutationContractName = "BrightwakeCoreSessionMutationRequest";
constexpr std::int32_t kMaxRowIndex = std::numeric_limits<std::int32_t>::max();

// Appended without filling first; a little-endian host's values are their bytes.
template <class T>
void append_le(std::vector<std::uint8_t>& pack, std::span<const T> values) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
  pack.insert(pack.end(), bytes, bytes + values.size() * sizeof(T));
}

// Row indexes travel as int32; a row past that range is held at the maximum instead of wrapping to
// a negative number.
std::int32_t capped_row(std::uint64_t row) {
  return row > static_cast<std::uint64_t>(kMaxRowIndex) ? kMaxRowIndex : static_cast<std::int32_t>(row);
}

SessionDiagnostic output_error(std::string_view code, std::string_view name, std::string_view problem) {
  return core_error_with_detail(code, "Cross-log output " + std::string(name) + " has an invalid " + std::string(problem));
}

// The first row from `from` on that is neither in a run of `last`'s bits (a finite value already
// kept) nor in a run of one NaN (rows without a value): both are passed in blocks, and `passed`
// counts the rows of `last` passed. rows.size() when none is left.
std::size_t next_float_row_to_read(std::span<const float> rows, std::size_t from, std::optional<float> last,
                                   std::uint64_t& passed) {
  // With last 5 and rows 5, 5, NaN, NaN, 5, 7 this passes two rows, the NaN block, then one more,
  // and returns row 5 with passed raised by 3.
  for (std::size_t row = from;;) {
    if (last) {
      const std::size_t end = end_of_bit_run(rows, row, *last);
      passed += end - row;
      row = end;
    }
    if (row == rows.size() || !std::isnan(rows[row])) return row;
    // A run covers one NaN bit pattern; a NaN with other bits is met on the next turn of the loop.
    row = end_of_bit_run(rows, row, rows[row]);
  }
}

}  // namespace

Result<std::vector<double>, SessionDiagnostic> read_crosslog_source_column(const ResidentLog& log, std::string_view key) {
  const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
  if (column == nullptr) {
    return fail(core_error_with_detail("cross_log_source_missing",
                                       "Log " + log.log_id + " has no resident " + std::string(key) + " metric"));
  }
  return column_values(*column, log.length);
}

// Appends one double per row to pack and returns where they lie. A missing column fails before
// pack is touched.
Result<crosslog::CrossLogInputColumnRef, SessionDiagnostic> pack_crosslog_float_column(const ResidentLog& log,
                                                                                 std::string_view key,
                                                                                 std::vector<std::uint8_t>& pack) {
  auto values = read_crosslog_source_column(log, key);
  if (!values) return values.failure();
  const std::uint64_t offset = pack.size();
  append_le<double>(pack, *values);
  return crosslog::CrossLogInputColumnRef{std::string(key), "float64", {offset, 8 * log.length}, log.length};
}

// Keeps the first row with a value and each later row whose value differs from the last kept one.
// Rows without a value neither end a run nor add an entry, so 2, NaN, 2, 3 gives rows 0 and 3.
// Returns nullopt when the column is missing or has no value at all.
std::optional<crosslog::StepSeries> cross_log_change_series(const ResidentLog& log, std::string_view key) {
  const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
  if (column == nullptr) return std::nullopt;
  crosslog::StepSeries series;
  const auto add_changes = [&series](const auto& rows) {
    for (std::uint64_t row = 0; row < rows.size(); ++row) {
      if constexpr (std::is_same_v<std::decay_t<decltype(rows)>, std::span<const float>>) {
        std::uint64_t passed = 0;
        std::optional<float> last;
        // Narrowing back is exact, as the stored double was widened from a float.
        if (!series.val.empty()) last = static_cast<float>(series.val.back());
        row = next_float_row_to_read(rows, row, last, passed);
        if (row == rows.size()) break;
      }
      const double value = rows[row];
      // Still needed after the block skip, which compares bits: 0 and -0 differ there but are
      // equal here.
      if (std::isnan(value) || (!series.val.empty() && series.val.back() == value)) continue;
      series.idx.push_back(capped_row(row));
      series.val.push_back(value);
    }
  };
  // Stored f32 rows that read as the row values are read in place, not widened into a copy first.
  const std::span<const float> floats = stored_f32_rows(*column, log.length);
  if (floats.size() == log.length && column_reads_as_rows(*column)) {
    add_changes(floats);
  } else {
    add_changes(ColumnRows::of_column(*column, log.length));  // NaN where a row has no value
  }
  if (series.idx.empty()) return std::nullopt;
  return series;
}

std::optional<crosslog::CrossLogSeriesRef> pack_crosslog_change_series(const ResidentLog& log, std::string_view key,
                                                                        std::vector<std::uint8_t>& pack) {
  const std::optional<crosslog::StepSeries> changes = cross_log_change_series(log, key);
  if (!changes) return std::nullopt;
  const std::uint64_t n = changes->idx.size();
  crosslog::CrossLogSeriesRef series;
  series.idx = {std::string(key) + ":idx", "int32", {pack.size(), 4 * n}, n};
  append_le<std::int32_t>(pack, changes->idx);
  // The pack size is read again after the indexes have gone in: from an empty pack, three changes
  // put indexes at bytes 0 to 12 and values at 12 to 36, so values need not start on an 8-byte
  // boundary.
  series.val = {std::string(key) + ":val", "float64", {pack.size(), 8 * n}, n};
  append_le<double>(pack, changes->val);
  return series;
}

// The is_sail_gp_csv flag wins over race_type. Trimming and lowercasing make " None " equal to
// "none", so such a log is not a race log.
bool is_race_log(const ResidentLog& log) {
  if (log.metadata.is_sail_gp_csv) return false;
  const std::string race_type = ascii_lower(trim(log.metadata.race_type));
  return !race_type.empty() && race_type != "none";
}

// Packs ts, x, y and updistabs in that order, then the two leg series. If a column is missing, the
// bytes of those before it stay in pack, so after a failure pack may hold bytes that no returned
// entry refers to.
Result<crosslog::CurrentLegEntryRequest, SessionDiagnostic> pack_current_leg_entry(const ResidentLog& log,
                                                                                   std::vector<std::uint8_t>& pack) {
  crosslog::CurrentLegEntryRequest entry;
  entry.log_id = log.log_id;
  entry.length = log.length;
  for (auto [key, slot] : {std::pair{"ts", &entry.ts}, std::pair{"x", &entry.x}, std::pair{"y", &entry.y},
                           std::pair{"updistabs", &entry.updistabs}}) {
    auto packed = pack_crosslog_float_column(log, key, pack);
    if (!packed) return packed.failure();
    *slot = std::move(packed).value();
  }
  entry.leg_series = pack_crosslog_change_series(log, "leg", pack);
  entry.leg_kind_series = pack_crosslog_change_series(log, "leg_kind", pack);
  entry.is_race_log = is_race_log(log);
  entry.race_start_time = race_start_in_window(log);
  return entry;
}

// Returns the metadata's start if it lies between kRaceStartWindowMs before the earliest time and
// the same span after the latest, both ends included. A missing or non-finite start, or a log
// without a time range, gives nullopt.
std::optional<double> race_start_in_window(const ResidentLog& log) {
  const std::optional<double> start = log.metadata.race_start_time;
  if (!start || !std::isfinite(*start)) return std::nullopt;
  // The finite range of the times, computed once per column and kept with it.
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const std::optional<ColumnValueRange> range = ts == nullptr ? std::nullopt : column_value_range(*ts);
  if (range && range->min - kRaceStartWindowMs <= *start && *start <= range->max + kRaceStartWindowMs) return start;
  return std::nullopt;
}

// Builds the entry from views rather than a pack. The rows put in held and the log's own float
// columns must outlive the entry. input_bytes is added to, not set, so it can total several logs.
Result<crosslog::CrossLogEntry, SessionDiagnostic> resident_cross_log_entry(const ResidentLog& log,
                                                                           std::vector<ColumnRows>& held,
                                                                           std::uint64_t& input_bytes) {
  crosslog::CrossLogEntry entry;
  entry.log_id = log.log_id;
  entry.row_count = log.length;
  const auto column_of = [&](std::string_view key) -> Result<const ResidentColumn*, SessionDiagnostic> {
    const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
    if (column != nullptr) return column;
    return fail(core_error_with_detail("cross_log_source_missing",
                                       "Log " + log.log_id + " has no resident " + std::string(key) + " metric"));
  };
  // A moved ColumnRows keeps its rows where they are, so a view outlives reallocation of `held`.
  const auto rows_of = [&](const ResidentColumn& column) {
    const ColumnRows& rows = held.emplace_back(ColumnRows::of_column(column, log.length));
    input_bytes += 8 * rows.size();
    return crosslog::DoubleColumn::view_of(rows.span());
  };
  for (auto [key, slot] : {std::pair{"ts", &entry.ts}, std::pair{"x", &entry.x}, std::pair{"y", &entry.y}}) {
    auto column = column_of(key);
    if (!column) return column.failure();
    *slot = rows_of(**column);
  }
  auto upd = column_of("updistabs");
  if (!upd) return upd.failure();
  const std::span<const float> floats = stored_f32_rows(**upd, log.length);
  // Floats are viewed in place only when they cover every row and read as the row values;
  // otherwise the rows are held as doubles, at twice the byte count.
  if (floats.size() == log.length && column_reads_as_rows(**upd)) {
    entry.updistabs = crosslog::WideningColumn::view_of(floats);
    input_bytes += 4 * floats.size();
  } else {
    entry.updistabs = crosslog::WideningColumn(rows_of(**upd));
  }
  entry.leg_series = cross_log_change_series(log, "leg");
  entry.leg_kind_series = cross_log_change_series(log, "leg_kind");
  for (const auto* series : {&entry.leg_series, &entry.leg_kind_series}) {
    // A change costs 12 bytes, 4 for its int32 row and 8 for its double.
    if (*series) input_bytes += 12 * (*series)->idx.size();
  }
  entry.is_race_log = is_race_log(log);
  // In this entry an absent start is NaN, where the packed request leaves an optional empty.
  entry.race_start_time = race_start_in_window(log).value_or(crosslog::kNan);
  return entry;
}

// Copies each described range into the output at the same position; one bad descriptor fails the
// whole call and returns no outputs. Descriptors must follow the order of kCrossLogOutputNames,
// because names are taken by index.
Result<CrossLogOutputs, SessionDiagnostic> decode_cross_log_outputs(
    std::span<const std::uint8_t> output, std::span<const CrossLogOutputDescriptor, 7> descriptors) {
  CrossLogOutputs outputs;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    const CrossLogOutputDescriptor& d = descriptors[i];
    const std::string_view name = kCrossLogOutputNames[i];
    // A sum past the 64-bit range stops at the maximum rather than wrapping to a small number that
    // would pass the range test.
    const std::uint64_t end = saturating_add_u64(d.offset, d.byte_length);
    if (end > output.size()) return fail(output_error("cross_log_output_range", name, "byte range"));
    const bool f32 = d.scalar_type == "f32" || d.scalar_type == "float32";
    // The bound on length keeps 4 * length from wrapping: a length of 2^62 would multiply to 0 and
    // match a byte_length of 0.
    if (!f32 || d.length > UINT64_MAX / 4 || d.byte_length != 4 * d.length) {
      return fail(output_error("cross_log_output_shape", name, "packed shape"));
    }
    const std::uint8_t* at = output.data() + d.offset;
    // Reading through a float pointer needs float alignment; an output at any other address is
    // copied as bytes.
    if (reinterpret_cast<std::uintptr_t>(at) % alignof(float) == 0) {
      // Aligned floats are taken as they are, without filling the column first.
      const auto* first = reinterpret_cast<const float*>(at);
      outputs[i].assign(first, first + d.byte_length / 4);
    } else {
      outputs[i].resize(d.byte_length / 4);
      // An empty vector's data may be null, so memcpy is left out when there is nothing to copy.
      if (d.byte_length != 0) std::memcpy(outputs[i].data(), at, d.byte_length);
    }
  }
  return outputs;
}

CoreSessionMutationRequest build_mutation_request(std::uint64_t handle, std::string_view command, std::string_view key,
                                                  std::optional<std::vector<std::optional<float>>> values,
                                                  std::optional<std::vector<std::int32_t>> indexes,
                                                  std::optional<std::vector<double>> timestamps,
                                                  std::optional<json::Value> subset_metadata) {
  CoreSessionMutationRequest request;
  request.contract_name = std::string(kMutationContractName);
  request.contract_version = 1;
  request.command = std::string(command);
  request.log_handle = handle;
  request.key = std::string(key);
  request.values = std::move(values);
  request.indexes = std::move(indexes);
  request.timestamps = std::move(timestamps);
  request.subset_metadata = std::move(subset_metadata);
  return request;
}

CoreSessionMutationRequest set_derived_column_request(std::uint64_t handle, std::string_view key,
                                                      std::vector<std::optional<float>> values) {
  return build_mutation_request(handle, "setDerivedColumn", key, std::move(values), std::nullopt, std::nullopt,
                                std::nullopt);
}

namespace {

// The two overloads let one template read either row type. An optional passes through unchanged,
// while for plain floats NaN and both infinities mean no value.
std::optional<float> present(std::optional<float> v) { return v; }
std::optional<float> present(float v) { return std::isfinite(v) ? std::optional<float>(v) : std::nullopt; }

// Builds one setSubsetSeries request from the rows where the value changes, and returns the number
// of rows with a value, kept or not. Values 1, 1, NaN, 2 at times 0, 10, 20, 30 keep rows 0 and 3
// and return 3. With nothing to keep, it asks for the existing series to be deleted instead.
template <class Value>
std::uint64_t append_change_series(std::vector<CoreSessionMutationRequest>& requests, const ResidentLog& log,
                                   std::uint64_t handle, std::string_view key, std::span<const Value> values,
                                   std::span<const double> timestamps) {
  std::vector<std::optional<float>> kept_values;
  std::vector<std::int32_t> kept_rows;
  std::vector<double> kept_times;
  std::uint64_t present_rows = 0;
  for (std::size_t row = 0; row < values.size(); ++row) {
    if constexpr (std::is_same_v<Value, float>) {
      // Anything else (a change, a zero of the other sign) is read row by row below.
      row = next_float_row_to_read(values, row, kept_values.empty() ? std::nullopt : kept_values.back(), present_rows);
      if (row == values.size()) break;
    }
    const std::optional<float> value = present(values[row]);
    if (!value) continue;
    // The helper has already counted the repeats it passed in blocks; this adds the one row read
    // here.
    ++present_rows;
    // A repeated value is never kept, whatever its time: a row's time is read only where it may be.
    if (!kept_values.empty() && *kept_values.back() == *value) continue;
    const double t = row < timestamps.size() ? timestamps[row] : std::numeric_limits<double>::quiet_NaN();
    // The row is passed over without becoming the last kept value, so a later row with the same
    // value and a finite time can still be kept. Rows past the end of timestamps end here too.
    if (!std::isfinite(t)) continue;
    kept_values.push_back(value);
    kept_rows.push_back(capped_row(row));
    kept_times.push_back(t);
  }
  // The count can be above zero here, when rows had values but none had a finite time.
  if (kept_values.empty()) {
    append_delete_if_present(requests, log, handle, ColumnKind::subset, key);
    return present_rows;
  }
  json::Value metadata(json::make_object({{"source", "derived"}, {"derivedKey", std::string_view(key)}}));
  requests.push_back(build_mutation_request(handle, "setSubsetSeries", key, std::move(kept_values),
                                            std::move(kept_rows), std::move(kept_times), std::move(metadata)));
  return present_rows;
}

}  // namespace

std::uint64_t append_change_series_mutation(std::vector<CoreSessionMutationRequest>& requests,
                                            const ResidentLog& log, std::uint64_t handle, std::string_view key,
                                            std::span<const std::optional<float>> values,
                                            std::span<const double> timestamps) {
  return append_change_series(requests, log, handle, key, values, timestamps);
}

std::uint64_t append_change_series_mutation(std::vector<CoreSessionMutationRequest>& requests,
                                            const ResidentLog& log, std::uint64_t handle, std::string_view key,
                                            std::span<const float> values, std::span<const double> timestamps) {
  return append_change_series(requests, log, handle, key, values, timestamps);
}

void append_delete_if_present(std::vector<CoreSessionMutationRequest>& requests, const ResidentLog& log,
                              std::uint64_t handle, ColumnKind kind, std::string_view key) {
  std::string_view command;
  if (kind == ColumnKind::derived) command = "deleteDerivedColumn";
  else if (kind == ColumnKind::subset) command = "deleteSubsetSeries";
  else return;
  // A log without the column gets no request, so the list holds no deletes of absent columns.
  if (find_column(log, kind, key) == nullptr) return;
  requests.push_back(build_mutation_request(handle, command, key, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
}

std::pair<std::string, std::uint64_t> named_count(std::string_view key, std::span<const std::uint64_t> counts) {
  std::uint64_t sum = 0;
  for (const std::uint64_t c : counts) sum = saturating_add_u64(sum, c);
  return {std::string(key), sum};
}

// Reduces text to ASCII letters, digits, underscores and dashes. " Wéll 3! " is trimmed, becomes
// "W-ll-3-" and loses its outer dash to give "W-ll-3"; runs of dashes inside stay. Text with no
// kept character gives "settled".
std::string cross_log_transaction_label(std::string_view text) {
  std::string label;
  for (const char c : trim(text)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u & 0xC0) == 0x80) continue;  // one '-' per character, not per byte
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    label += kept ? c : '-';
  }
  const std::size_t first = label.find_first_not_of('-');
  if (first == std::string::npos) return "settled";
  return label.substr(first, label.find_last_not_of('-') - first + 1);
}

}  // namespace bw::core
