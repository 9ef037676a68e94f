// What every window payload answers besides its own content: the contract it is written in, the
// session revisions it was built at, and the diagnostics met on the way; and how a window names
// and shows a metric it draws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/json/record.h"

namespace bw::core {

// A payload derives from it and embeds its fields: the head (`kWindowAnswerHead`) first, then the
// window's own fields, the diagnostics (`kWindowAnswerTail`) last.
struct WindowAnswer {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  std::vector<SessionDiagnostic> diagnostics;

  WindowAnswer() = default;
  WindowAnswer(std::string_view contract, std::uint32_t version) : contract_name(contract), contract_version(version) {}
  bool operator==(const WindowAnswer&) const = default;
  static const json::RecordSpec& json_record();
};

inline constexpr std::array<std::string_view, 5> kWindowAnswerHead = {
    "contractName", "contractVersion", "modelRevision", "selectionRevision", "fleetRoleRevision"};
inline constexpr std::array<std::string_view, 1> kWindowAnswerTail = {"diagnostics"};

// A metric's label, abbreviation, units (the display speed unit's label for a speed), digits,
// point mode and absolute flag, as the window's metric, pane or axis record embeds them.
struct WindowMetricLabels {
  std::string label;
  std::string abbreviation;
  std::string units;
  std::uint8_t digits = 0;
  std::string point_mode;
  bool absolute = false;

  bool operator==(const WindowMetricLabels&) const = default;
  static const json::RecordSpec& json_record();
};

}  // namespace bw::core
