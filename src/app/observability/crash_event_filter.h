// The step every crash-report event passes just before sending: events whose reliability tags are
// missing or outside the registry are discarded, the rest are rebuilt with only those tags.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/observability/crash_event.h"

namespace bw::app {

inline constexpr std::string_view kReliabilityContractTag = "BrightwakeRemoteReliabilityEvent/v1";
inline constexpr std::string_view kNativePanicErrorCode = "NATIVE_PANIC";

// The reliability tags, in the order the filter checks and copies them.
inline constexpr std::array<std::string_view, 13> kReliabilityTagNames = {
    "bw_contract", "bw_redaction_version", "bw_event",      "bw_platform",        "bw_os",
    "bw_arch",     "bw_operation",         "bw_stage",      "bw_outcome",         "bw_error_code",
    "bw_crash_kind", "bw_duration_bucket", "bw_count_bucket",
};

using CrashTags = std::map<std::string, std::string>;

bool tag_value_in_list(const CrashTags& tags, std::string_view name, const std::vector<std::string>& list);
bool rule_allows_outcome(const std::vector<std::string>& outcomes, const CrashTags& tags);
bool rule_allows_crash_kind(const std::vector<std::string>& crash_kinds, const CrashTags& tags);

// The outgoing event, or nothing when the event is discarded.
std::optional<CrashEvent> filter_crash_report_event(CrashEvent event);

}  // namespace bw::app
