// The loose coercions of metadata values and the boat number of a log resolved from its metadata:
// SailGP team codes, the log's own number, a number in the team or log name, else 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brightwake/json/value.h"

namespace bw::core {

// The boat number of a log that no rule identifies.
inline constexpr std::int32_t kDefaultBoatNumber = 1;

struct BoatNumberResolution {
  std::int32_t boatNumber = kDefaultBoatNumber;
  std::string_view source = "fallback";  // "identity", "source" or "fallback"
};

// nullptr stands for an absent value.
bool json_truthy(const json::Value* value);
std::string json_to_text(const json::Value& value);
std::string json_text_or(const json::Value* value, std::string_view fallback);
std::string json_trimmed_text(const json::Value* value);
std::optional<double> json_to_number(const json::Value& value);

std::optional<std::int32_t> sailgp_team_boat_number(std::string_view code);
BoatNumberResolution resolve_boat_number(const json::Object& meta, bool sailgp_csv, std::string_view source_type);
// Resolution of a whole metadata value with the flag and source type read from it.
BoatNumberResolution resolve_boat_number_of(const json::Value& meta);
std::string_view boat_number_source(const json::Value& meta);

}  // namespace bw::core
