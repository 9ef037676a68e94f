// Automatically derived values: for each base value column whose registry row asks for them, its
// travel, turning points and rate as derived columns, each with a registry row of its own, committed
// together in one atomic batch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/recompute_results.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

inline constexpr std::string_view kAutoDerivedRequestContractName = "BrightwakeAutoDerivedRequest";
inline constexpr std::uint32_t kAutoDerivedRequestContractVersion = 1;

enum class AutoDerivedMode : std::uint8_t { travel, changes, rate };
constexpr auto json_names(AutoDerivedMode) { return std::to_array<std::string_view>({"travel", "changes", "rate"}); }

struct AutoDerivedRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::uint64_t> log_handles;  // empty: every open log
  AutoDerivedScope scope = AutoDerivedScope::all;
  std::vector<std::string> base_keys;      // empty: every candidate column
  std::vector<AutoDerivedMode> modes;      // empty: every mode the definition enables
  std::string reason;

  static const json::RecordSpec& json_record();
  bool operator==(const AutoDerivedRequest&) const = default;
};

// On any failure the session's model is unchanged (columns loaded for reading stay loaded).
Result<BrightwakeAutoDerivedResult, CoreError> compute_auto_derived(ResidentSession& session,
                                                                    const AutoDerivedRequest& request);

// The reason trimmed, or "auto-derived".
std::string auto_derived_reason(std::string_view reason);
// Every character but ASCII letters, digits and '_' becomes '-', then hyphens are cut from both ends.
std::string transaction_reason_slug(std::string_view text);
// The text trimmed of white space, or the fallback when nothing is left.
std::string non_empty_trimmed_or(std::string_view text, std::string_view fallback);
// True when one of the key's '_'-separated segments is "ww" or "lw".
bool has_wind_side_segment(std::string_view key);
bool is_wind_dependent_key(std::string_view key, const ValueDefinition& definition);
// The key, then the keys its windward/leeward segments stand for (port, starboard, ...), normalised
// and without repeats.
std::vector<std::string> wind_side_alias_keys(std::string_view key);
// Replaces the value of a field whose name matches ignoring ASCII case, else appends the pair.
void set_extension_field(ValueDefinition& row, std::string_view name, std::string_view value);
// Samples per second from the mean positive time step, rounded, at least 1; 1 without usable steps.
double sample_frequency_hz(const ResidentColumn& ts, std::uint64_t rows);

}  // namespace bw::core
