// The one normalisation of value keys, shared by the session store and the saved-log container.
#pragma once

#include <string>
#include <string_view>

namespace bw::core {

// Lower-case ASCII letters and digits joined by single '_' where any other characters stood;
// empty when the text holds no ASCII letter or digit.
std::string normalize_value_key(std::string_view text);

// True for the core column keys "x", "y", "ts", "lat", "lon", "seq", "latitude", "longitude".
bool is_core_column_key(std::string_view key);

}  // namespace bw::core
