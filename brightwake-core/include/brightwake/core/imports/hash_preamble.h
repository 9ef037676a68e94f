// The "#Key: value" preamble that SailLogger CSV files open with, and the SailLogger iOS layout test.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bw::core {

struct HashPreamble {
  std::optional<std::string> Source, Type, FormatVersion, SessionID, Team, BoatNo, Class, StartTime, LoggingHz,
      Interpolation, Platform, AppVersion;
};

// The known keys of the first `line_count` lines; the first value of a key stays.
HashPreamble read_hash_preamble(std::span<const std::string_view> lines, std::size_t line_count);
// All seven track columns, and "position_source" or the source "SailLogger iOS".
bool is_saillogger_ios_layout(std::span<const std::string> headers, std::string_view source);

}  // namespace bw::core
