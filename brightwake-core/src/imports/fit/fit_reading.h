// What reading a FIT file's messages builds, for a stretch of the file or for the stretches joined, and
// the steps of the import that share it: reading a stretch, reading stretches side by side, making the
// rows into the record's columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/text.h"
#include "fit_archive.h"
#include "fit_decoder.h"

namespace bw::core {

struct FitCounters {
  std::uint32_t recordMessages = 0;
  std::uint32_t parsedRows = 0;
  std::uint32_t recordsWithoutAbsoluteTimestamp = 0;
  std::uint32_t retainedRowsWithoutPosition = 0;
  std::uint32_t sourceCogCount = 0;
  std::uint32_t derivedCogCount = 0;
  std::uint32_t float32RoundedProjectionCount = 0;
};

inline void bump_fit_count(std::uint32_t& n) { n = saturating_add_u32(n, 1); }

// The registry patch of a value column or alias made from `field`.
json::Value fit_field_patch(std::string_view key, const FitDecodedField& field);

// Value columns of the rows as they are appended, one per key. A column remembers the last row that set
// it, so a key set twice in one row is seen without a map per row.
class FitRowColumns {
 public:
  std::uint32_t slot(const std::string& key) {
    auto [it, added] = slots_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
    if (added) {
      keys_.push_back(key);
      values_.emplace_back();
      stamps_.push_back(0);
      patched_.push_back(0);
    }
    return it->second;
  }
  std::optional<std::uint32_t> find(const std::string& key) const {
    auto it = slots_.find(key);
    if (it == slots_.end()) return std::nullopt;
    return it->second;
  }
  const std::string& key(std::uint32_t slot) const { return keys_[slot]; }
  // False when the row holds the key already.
  bool insert(std::uint32_t slot, std::uint32_t row, float value) {
    if (stamps_[slot] == row + 1) return false;
    set(slot, row, value);
    return true;
  }
  void set(std::uint32_t slot, std::uint32_t row, float value) {
    std::vector<float>& column = values_[slot];
    // Grown ahead, as rows come one by one, at once to the rows expected; `finish` cuts every column to
    // the row count.
    if (column.size() <= row) {
      column.resize(std::max({std::size_t{row} + 1, column.size() * 2, expected_rows_}), absent_f32());
    }
    column[row] = value;
    stamps_[slot] = row + 1;
  }
  // At most how many rows the columns will hold, when known: each is then given that room at once.
  void expect_rows(std::size_t rows) { expected_rows_ = rows; }
  // The key's registry patch from the first field that fills the column, unless one is there already.
  void patch_once(std::uint32_t slot, const FitDecodedField& field, std::map<std::string, json::Value>& patches) {
    if (patched_[slot]) return;
    patched_[slot] = 1;
    if (!patches.contains(keys_[slot])) patches.emplace(keys_[slot], fit_field_patch(keys_[slot], field));
  }
  // Takes `part`'s columns for the rows from `rows` on, `part_rows` of them; a column new here is absent
  // in the rows before. `total_rows`: the rows of all parts, room for which is made once.
  void append(FitRowColumns& part, std::size_t rows, std::size_t part_rows, std::size_t total_rows) {
    for (std::uint32_t p = 0; p < part.keys_.size(); ++p) {
      std::vector<float>& column = values_[slot(part.keys_[p])];
      column.reserve(total_rows);
      const std::vector<float>& from = part.values_[p];
      column.resize(rows, absent_f32());
      column.insert(column.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), part_rows)));
    }
  }
  // Every column at `rows` values in the given row order (absent where a row lacks the key).
  void finish(std::size_t rows, std::span<const std::uint32_t> order) {
    std::vector<float> sorted;
    for (std::vector<float>& column : values_) {
      column.resize(rows, absent_f32());
      if (order.empty()) continue;
      sorted.resize(rows);
      for (std::size_t i = 0; i < rows; ++i) sorted[i] = column[order[i]];
      column.swap(sorted);
    }
  }
  std::vector<float>& values(std::uint32_t slot) { return values_[slot]; }
  // Slots in ascending byte order of their keys.
  std::vector<std::uint32_t> slots_by_key() const {
    std::vector<std::uint32_t> order(keys_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    return order;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> slots_;
  std::vector<std::string> keys_;
  std::vector<std::vector<float>> values_;
  std::vector<std::uint32_t> stamps_;
  std::vector<char> patched_;
  std::size_t expected_rows_ = 0;
};

// Where the definitions go as they are read, in file order.
struct FitDefinitionSink {
  std::vector<FitArchivedDefinition> definitions;

  void add(const fit::FitObject& o, std::uint64_t first_message) {
    definitions.push_back({o.bytes, first_message, o.global, o.local});
  }
};

// What reading messages builds, for a stretch of the file or for the stretches joined.
struct FitReading {
  FitFieldArchive archive;
  std::vector<FitArchivedMessage> messages;
  std::vector<FitActivityRow> rows;
  FitRowColumns columns;
  std::map<std::string, json::Value> patches;
  FitCounters counters;
};

// One stretch of the file's objects read on its own: from the object at `begin` to the first object
// boundary at or after `end`, with the decoder as it stands at `begin`, message indexes counted from the
// file's first data message. Segments and rows are counted within the stretch; the stretches are joined
// in file order after.
struct FitStretch : FitReading {
  fit::FitDecoder decoder;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint32_t first_message = 0;
  std::uint32_t first_record = 0;  // record messages before the stretch

  std::uint64_t segment = 0;  // segments begun within the stretch
  std::optional<double> first_row_ts;
  std::optional<double> last_row_ts;
  std::size_t first_row_message = 0;  // in `messages`: the message of the first row
  Status status;
};

// Reads the stretch's objects; the definitions also go to `definitions` when given. Stops at the first
// failure, which `stretch.status` then holds.
Status read_fit_stretch(std::span<const std::uint8_t> bytes, std::string_view file_name, FitStretch& s,
                        FitDefinitionSink* definitions);

// How many stretches a file of `bytes` bytes is worth reading in on `executor`.
std::size_t fit_stretch_count(std::size_t bytes, const Executor& executor);

// Reads the file in `stretches` (two or more, their `begin` and `end` unset) side by side as parts on
// `executor` and joins them into `joined`; `ordered` then holds fit_record_of_rows of the joined rows.
// Returns the walk's status; each stretch's is in its `status` (on a failure nothing is joined).
Status read_fit_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                          std::vector<FitStretch>& stretches, FitDefinitionSink& definitions, Executor& executor,
                          FitReading& joined, std::optional<Result<CanonicalImportRecord>>& ordered);

// The rows in time order with their courses, and the record's columns from them. Reads and changes
// the reading's rows, messages, columns, patches and counters, not its archive.
Result<CanonicalImportRecord> fit_record_of_rows(FitReading& reading);

}  // namespace bw::core
