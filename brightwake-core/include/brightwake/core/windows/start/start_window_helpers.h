// The start window's smaller decisions: which start line and gun time it uses, how the chosen
// metric is labelled, where a reaching start's first mark was placed, and the order of the rows.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/start/start_window_payload.h"

namespace bw::core {

struct ResidentLog;

// The start line and gun time of the session's Lines state.
struct StartReferenceResolution {
  std::string source;
  std::vector<std::string> contributing_log_ids;  // ascending, each once
  std::vector<std::string> available_log_ids;     // session log order
  std::optional<std::string> warning;             // the Lines conflict message
  double start_time_ms = 0;                       // a whole number
  StartGeoPoint port;
  StartGeoPoint starboard;
};

// None without both finite line ends, or without a finite gun time in the Lines state or the fallback.
std::optional<StartReferenceResolution> resolve_start_reference(const ResidentSession& session,
                                                                const std::set<std::string>& excluded,
                                                                std::optional<double> fallback_start_time_ms);

StartMetricFormatting start_metric_formatting(const ResidentSession& session, std::string_view key,
                                              std::string_view speed_unit);

// Trimmed, A-Z lower-cased, "-" and "_" as blanks, words joined by single blanks.
std::string normalize_course_type(std::string_view text);
bool is_reach_start_log(const ResidentLog& log);
// The first reaching-start log decides; none when it has no stored mark or no log qualifies.
std::optional<StartReachStart> find_manual_reach_start_mark(const ResidentSession& session,
                                                            const std::set<std::string>& excluded);

std::optional<double> start_row_sort_value(const StartRankRow& row, std::string_view key);
// Whether `a` goes before `b`.
bool compare_start_rows(const StartRankRow& a, const StartRankRow& b, std::string_view key, bool descending);
// A stable order by the trimmed key, descending when the trimmed direction is "desc" in any case.
void sort_start_rows(std::vector<StartRankRow>& rows, std::string_view sort_key, std::string_view sort_direction);

}  // namespace bw::core
