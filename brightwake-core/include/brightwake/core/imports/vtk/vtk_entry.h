// The "vtk" route of the native import entry: the boat's log and, when the file holds RTK start-line
// fixes, one log per start-line end, returned as split outputs of one envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/imports/import_result.h"
#include "brightwake/core/imports/vtk/vtk_log.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

Result<NativeImportResult> import_velocitek_vtk(std::string_view file_name, std::span<const std::uint8_t> bytes,
                                                std::optional<std::string> payload_mode,
                                                std::optional<json::Value> metadata_patch,
                                                const VtkImportServices& services = default_vtk_import_services(),
                                                Executor& executor = sequential_executor());

}  // namespace bw::core
