// The common finishing of every CSV dialect: core columns, timestamp format detection, kept and dropped
// rows, optional time order, float32 value columns, metadata and diagnostics.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct CsvExtraColumn {
  std::string name;
  std::uint64_t columnIndex = 0;
  float scale = 1.0f;
};

// A provider's description of its file, taken over by the finaliser.
struct CsvFinalizeRequest {
  std::vector<std::string> headerNames;
  std::vector<float> columnScales;
  std::vector<std::string> excludedColumns;
  std::vector<CsvExtraColumn> extraColumns;
  json::Value extraMetadata;
  // Null entries of extraMetadata are skipped unless set (a reader that reports an unreadable
  // value as the key with null).
  bool keepNullMetadata = false;
  json::Value extraDiagnostics;
  std::optional<json::Value> metadataPatch;
  std::string csvProviderId;
  std::string csvFormatId;
  std::string sourceLabel;
  std::string providerFlagKey;
  std::vector<CsvTimestampFormat> preferredTimestampFormats;
  std::uint64_t headerLineIndex = 0;
  bool keepRowsWithoutPosition = false;
  bool dropConsecutiveDuplicateLocations = false;
  bool sortChronologically = false;
};

// Reads one timestamp cell after another, sticking with the format that last worked.
class CsvTimestampReader {
 public:
  explicit CsvTimestampReader(std::vector<CsvTimestampFormat> candidates);
  std::optional<std::int64_t> read(std::string_view cell);

  std::optional<CsvTimestampFormat> lockedFormat() const { return locked_; }
  std::uint32_t parsed = 0;
  std::uint32_t rejected = 0;
  std::uint32_t fallbacks = 0;
  std::uint32_t regressions = 0;
  std::uint32_t comparisons = 0;

 private:
  std::vector<CsvTimestampFormat> candidates_;
  std::optional<CsvTimestampFormat> locked_;
  std::optional<std::int64_t> previous_ms_;
};

// Candidates: the preferred formats, then every other id in ascending order, each once.
std::vector<CsvTimestampFormat> csv_timestamp_candidates(std::span<const CsvTimestampFormat> preferred);

Result<CanonicalImportRecord> finalize_csv_import(std::span<const std::string_view> lines, std::string_view file_name,
                                                  CsvFinalizeRequest request);

}  // namespace bw::core
