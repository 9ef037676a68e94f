// Merge of several parsed sources of one boat into one time-ordered log without exact duplicate rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ParsedImportSource {
  std::string providerId;  // normalised
  CanonicalImportRecord log;
};

Result<CanonicalImportRecord> merge_parsed_import_sources(std::vector<ParsedImportSource> sources,
                                                          std::optional<json::Value> output_metadata_patch);

}  // namespace bw::core
