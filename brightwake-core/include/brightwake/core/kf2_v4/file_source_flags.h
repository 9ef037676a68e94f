// Whether a log's metadata marks it as a recording of start-line marks rather than of a boat.
#pragma once

#include "brightwake/json/value.h"

namespace bw::core {

bool read_kf2_file_source_flags(const json::Value& meta);

}  // namespace bw::core
