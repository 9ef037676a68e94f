// Scored guesses of the time, latitude and longitude fields of an unknown CSV table, made from its
// header names and a few sample rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::core {

using CsvSampleRows = std::vector<std::span<const std::string>>;

// The names of a table's columns in the three spellings the guesses look at.
struct CsvColumnNames {
  std::vector<std::string> headers;
  std::vector<std::string> clean;  // clean_csv_header of each header
  std::vector<std::string> lower;  // each header in Unicode lower case
};

struct CsvFieldCandidate {
  std::int32_t score = 0;
  json::Value field;  // {"columns", "format"}
};

// Each list in the order the candidates were found; that order settles equal scores later.
struct CsvFieldCandidates {
  std::vector<CsvFieldCandidate> time;
  std::vector<CsvFieldCandidate> latitude;
  std::vector<CsvFieldCandidate> longitude;
};

CsvColumnNames csv_column_names(std::vector<std::string> headers);

CsvFieldCandidates collect_csv_field_candidates(const CsvColumnNames& names, const CsvSampleRows& samples,
                                                std::optional<std::int64_t> source_modified_ms);

}  // namespace bw::core
