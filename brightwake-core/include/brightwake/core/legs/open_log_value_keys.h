// The value keys the open logs carry beyond their core columns, for the XY window's axis choices.
#pragma once

#include <string>
#include <vector>

#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// Normalised keys of the value, derived and subset columns of every open log, in session and
// column order, without the wind-relative "_windward" and "_legwise" variants. Duplicates across
// logs stay; the caller removes them.
std::vector<std::string> open_log_value_keys(const ResidentSession& session);

}  // namespace bw::core
