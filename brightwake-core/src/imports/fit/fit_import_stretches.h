// The FIT import read in a given number of stretches whatever the file's size, so that tests can join
// stretches of small files (1: the whole file in one); the stretches run as parts on `executor`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/imports/fit/fit.h"

namespace bw::core {

Result<CanonicalImportRecord> parse_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                     std::optional<json::Value> metadata_patch,
                                                     std::size_t stretches,
                                                     Executor& executor = sequential_executor());
Result<NativeImportResult> import_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                   std::optional<json::Value> metadata_patch,
                                                   std::optional<std::string> payload_mode, std::size_t stretches,
                                                   Executor& executor = sequential_executor());

}  // namespace bw::core
