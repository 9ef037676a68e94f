// Value keys made unique within one log: a repeated key gets "_2", "_3" ... so no column is lost.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace bw::core {

// Cleans `name`; returns it or the first free "<key>_<n>" (n from 2 to 9999) and records it in `used`.
// An empty cleaned name is returned as is and not recorded.
std::string unique_column_key(std::string_view name, std::unordered_set<std::string>& used);

}  // namespace bw::core
