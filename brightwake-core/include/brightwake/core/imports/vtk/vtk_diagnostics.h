// The diagnostics object of a Velocitek VTK import, from the decoder's statistics.
#pragma once

#include <cstdint>

#include "brightwake/core/imports/vtk/vtk_log.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Every key always present; `value_column_count` is the caller's count of the boat log's value columns.
json::Value build_vtk_import_diagnostics(const DecodedVtkLog& log, std::uint64_t value_column_count);

}  // namespace bw::core
