// The gate classification of a cluster of fleet roundings at one mark, and the readers of leg and
// metadata members that the gate analyses share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/legs/gate_rounding.h"
#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/json/value.h"

namespace bw::core {

// A string as stored and a number in its JSON text; anything else (booleans too) and an absent value "".
std::string json_string_or_number_text(const json::Value* value);
// A finite number, or a string parsing as one.
std::optional<double> json_finite_number(const json::Value* value);
// The first key, else the second, as a finite number rounded half away from zero; negative gives 0,
// beyond the range the u64 maximum, nothing usable 0.
std::uint64_t json_row_index(const json::Value& object, std::string_view first, std::string_view second);
// The reduced kind of a leg object's "kind".
std::string leg_kind_of(const json::Value& leg);

// Lower-cased, ASCII letters and digits kept, every other run one "-", trimmed of "-"; "race" when empty.
std::string gate_race_slug(std::string_view race_key);

// The candidate furthest upwind, then outermost on its side, then turning hardest, then by log id.
GateRoundingCandidate pick_gate_mark(std::span<const GateRoundingCandidate> side, bool starboard);

// The gate event of a cluster whose boats turned both ways round two marks far enough apart, or none.
// `windward` asks for a windward gate (the negative-turn side must lie to the right).
std::optional<json::Value> classify_mark_roundings(std::string_view race_key,
                                                   std::span<const GateRoundingCandidate> candidates, double wind_deg,
                                                   const GateOptions& options, bool windward);

}  // namespace bw::core
