// The one normalisation of value keys, shared by the session store and the saved-log container.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw::core {

// Lower-case ASCII letters and digits joined by single '_' where any other characters stood;
// empty when the text holds no ASCII letter or digit.
std::string normalize_value_key(std::string_view text);

// The distinct non-empty normalised keys of `raw`, in first-seen order. Stops once it holds
// `limit` + 1 keys, so a request over its bound is refused without collecting all of it.
std::vector<std::string> distinct_value_keys(std::span<const std::string> raw, std::size_t limit);

// True for the core column keys "x", "y", "ts", "lat", "lon", "seq", "latitude", "longitude".
bool is_core_column_key(std::string_view key);

}  // namespace bw::core
