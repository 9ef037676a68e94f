// Fleet leg alignment: the same physical leg gets the same ordinal in every race log, counting one
// extra leg for a boat that went straight downwind where the fleet sailed an offset leg.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/cross_log/cross_log_entry.h"
#include "brightwake/foundation/executor.h"

namespace bw::core::crosslog {

// Leg kinds of the leg-kind series.
inline constexpr std::int32_t kKindUpwind = 1;
inline constexpr std::int32_t kKindDownwind = -1;
inline constexpr std::int32_t kKindReach = 2;
inline constexpr std::int32_t kKindOffset = 3;  // between an upwind and a downwind leg

// The numbers of upwind exits after which some race boat sailed upwind, offset, downwind.
std::set<std::int32_t> collect_offset_exits(const CrossLogEntryMap& entries, std::span<const std::string> cross_logs,
                                            Executor& executor = sequential_executor());

// Fills the leg-ordinal column of every race log among the cross logs; nothing when no boat sailed
// an offset leg. The logs are read and filled in parts.
void align_fleet_legs(CrossLogEntryMap& entries, std::span<const std::string> cross_logs,
                      Executor& executor = sequential_executor());

}  // namespace bw::core::crosslog
