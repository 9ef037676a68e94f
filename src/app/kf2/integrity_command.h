// "analyze_kf2_log_integrity_native": the integrity report of a saved log handed over as its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "brightwake/json/record_fwd.h"

namespace bw::app {

class CommandTable;

struct AnalyzeKf2IntegrityRequest {
  std::vector<std::uint8_t> bytes;
  std::optional<double> nowMs;  // absent: the wall clock at the call

  static const json::RecordSpec& json_record();
};

void register_kf2_integrity_command(CommandTable& table);

}  // namespace bw::app
