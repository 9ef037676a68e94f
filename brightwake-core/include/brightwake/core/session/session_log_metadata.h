// The session's `LogMetadata` of a log built from any loosely typed metadata value, and metadata
// patches applied to it. Both are lenient: a value of the wrong kind gives the field's default.
#pragma once

#include "brightwake/core/snapshot/log_metadata.h"
#include "brightwake/json/value.h"

namespace bw::core {

LogMetadata build_log_metadata(const json::Value& metadata);

// Each entry of an object patch replaces the entry of the same key; every field is built again.
// Fields the patch does not name keep their value, absent ones included.
LogMetadata apply_log_metadata_patch(const LogMetadata& current, const json::Value& patch);

}  // namespace bw::core
