// Candidate fields combined into whole mappings of an unknown CSV table, ranked by score and by how
// plausibly their track moves; and the unmapped columns that follow the track's course.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/imports/universal_csv/csv_candidates.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct CsvInterpretation {
  std::int32_t score = 0;
  json::Value mapping;
};

// What every proposed mapping of one table says about the file and the table.
struct CsvTableFacts {
  std::string sourceFingerprint;
  std::string layoutFingerprint;
  char delimiter = ',';
  std::int64_t headerRow = -1;
  std::size_t dataStartRow = 0;
};

struct CsvRanking {
  std::vector<CsvInterpretation> interpretations;  // best first, at most 24
  bool confident = false;
};

CsvRanking rank_csv_interpretations(CsvFieldCandidates candidates, const CsvColumnNames& names,
                                    const CsvSampleRows& samples, std::optional<std::int64_t> source_modified_ms,
                                    const CsvTableFacts& facts);

// {"field", "meanCourseDifferenceDegrees", "movingSegments", "reason"} per agreeing column, closest first.
std::vector<json::Value> collect_angular_evidence(const json::Value& mapping, std::size_t column_count,
                                                  const CsvSampleRows& samples,
                                                  std::optional<std::int64_t> source_modified_ms);

}  // namespace bw::core
