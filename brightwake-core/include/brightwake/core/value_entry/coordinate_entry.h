// Coordinates typed the way sailors write them (decimal degrees, degrees and minutes, degrees, minutes
// and seconds, with symbols, hemisphere letters or signs), their entry fields and display texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// The upper-case compass letters N, S, E and W of the text, in order; lower case is skipped.
std::vector<char> hemisphere_markers(std::string_view text);

// Signed decimal degrees (south and west negative), or the message shown to the user unchanged.
Result<double> parse_coordinate_text(std::string_view text, bool is_latitude);
// {"latitude", "longitude"} from two texts in either order; the first refusal otherwise.
Result<json::Value> parse_coordinate_pair(std::string_view first, std::string_view second);

// Appends one field per segment of the format ("dd", "dm", "dms"; any other code is one degrees
// segment) and then the hemisphere field.
void coordinate_entry_fields(std::string_view format_code, std::vector<json::Value>& fields, double value,
                             bool is_latitude);
// The segment texts and the hemisphere text joined into one coordinate text ("12 30 15 N").
Result<std::string> compose_coordinate_entry_text(std::string_view format_code,
                                                  const std::vector<std::string>& entry_texts);
// "12.50833333° N", "12° 30.500000′ N" or "12° 30′ 30.0000″ N".
std::string format_coordinate_text(double value, bool is_latitude, std::string_view format_code);

}  // namespace bw::core
