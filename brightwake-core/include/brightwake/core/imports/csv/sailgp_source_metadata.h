// The per-file constants of a SailGP CSV export (team, session, configuration, polar, equipment
// selections, venue, session type) and the logging frequency named by its file name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/json/value.h"

namespace bw::core {

// `header_names` are the importer's normalised names; the data rows are the lines after `header_line_index`.
json::Value build_sailgp_source_metadata(std::span<const std::string_view> lines, std::size_t header_line_index,
                                         std::span<const std::string> header_names, std::string_view file_name);

// "1HZ" for a piece "1s", "<n>HZ" for a piece "<n>hz" (n a non-zero unsigned 32-bit number); null otherwise.
json::Value sailgp_frequency_from_file_name(std::string_view file_name);

}  // namespace bw::core
