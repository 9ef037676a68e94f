// Source fingerprints: a SHA-256 digest of one log's column data that is the same whether a column
// is resident or still deferred in its saved-log file.
#pragma once

#include <string>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// "sha256:" and 64 lowercase hexadecimal digits, or the read failure of a deferred source.
Result<std::string> source_fingerprint(const ResidentLog& log);

}  // namespace bw::core
