// Source fingerprints: a SHA-256 digest of one log's column data that is the same whether a column
// is resident or still deferred in its saved-log file.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/json/value.h"

#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// "sha256:" and 64 lowercase hexadecimal digits, or the read failure of a deferred source.
Result<std::string> source_fingerprint(const ResidentLog& log);

// Whether a value column's data counts as the log's source: derived columns, the plane
// coordinates "x" and "y" and columns filled by the analysis itself (metadata "source" of
// "derived", "fill_swd" or "lean_maneuver_data") do not.
bool is_source_fingerprint_column(std::string_view kind, std::string_view key, const json::Value* metadata);

}  // namespace bw::core
