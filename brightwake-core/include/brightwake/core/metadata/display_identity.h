// Display identity of a saved log's metadata: the name and comments filled from the header, and
// whether the log is a boat's track or a fixed mark's.
#pragma once

#include "brightwake/json/value.h"

namespace bw::core {

// A non-object comes back unchanged; an object gets `logName`/`comments` filled from
// `headerTitle`/`headerComments` and `logKind` set to "boat" or "mark".
json::Value derive_log_display_identity(json::Value metadata);

// Title importers give a file that names none.
inline constexpr const char* kDefaultLogTitle = "No Title";
inline const char* default_log_title() { return kDefaultLogTitle; }

}  // namespace bw::core
