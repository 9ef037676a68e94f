// Where imported files enter: provider id normalisation, the one dispatch table of readers, the single
// import entry and the merge entry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/import_result.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct NativeImportSourceRequest {
  std::optional<json::Value> csvMapping;
  std::string providerId;
  std::string fileName;
  std::vector<std::uint8_t> bytes;
  std::optional<std::int64_t> sourceModifiedAtMs;
  std::optional<json::Value> metadataPatch;
  std::optional<std::string> payloadMode;
  std::optional<std::map<std::string, float>> addGainByKey;

  static const json::RecordSpec& json_record();
};

struct NativeImportMergeSource {
  std::string providerId;
  std::string fileName;
  std::vector<std::uint8_t> bytes;
  std::optional<std::int64_t> sourceModifiedAtMs;
  std::optional<json::Value> metadataPatch;
  std::optional<std::map<std::string, float>> addGainByKey;

  static const json::RecordSpec& json_record();
};

struct NativeImportMergeRequest {
  std::vector<NativeImportMergeSource> sources;
  std::optional<json::Value> outputMetadataPatch;
  std::optional<std::string> payloadMode;

  static const json::RecordSpec& json_record();
};

// Trimmed, ASCII lower case, "_" turned into "-".
std::string normalize_import_provider_id(std::string_view id);

// The start of the refusal of a provider id that no importer takes; the id follows it.
inline constexpr std::string_view kUnknownImportProviderPrefix = "Native import parser is not available for provider: ";
// Every provider id a single import takes: the dispatch table's and the entry's own, in that order.
std::vector<std::string_view> native_import_provider_ids();

Result<CanonicalImportRecord> dispatch_native_import_parser(std::string_view provider_id,
                                                            std::span<const std::uint8_t> bytes,
                                                            std::string_view file_name,
                                                            std::optional<std::int64_t> source_modified_at_ms,
                                                            std::optional<json::Value> metadata_patch,
                                                            std::optional<std::map<std::string, float>> add_gain_by_key,
                                                            Executor& executor = sequential_executor());

// Refuses a file modification time beyond what a clock holds, naming "sourceModifiedAtMs".
Status check_source_modified_at(const std::optional<std::int64_t>& ms);

// The imports split their work into parts run on `executor`; the result is the same on any executor.
Result<NativeImportResult> parse_native_import_source(NativeImportSourceRequest request,
                                                      Executor& executor = sequential_executor());
Result<NativeImportResult> merge_native_import_sources(NativeImportMergeRequest request,
                                                       Executor& executor = sequential_executor());

// The split road of TracTrac KML: one ordinary result for one boat, an envelope of split outputs for more.
Result<NativeImportResult> import_tractrac_kml(std::string_view file_name, std::span<const std::uint8_t> bytes,
                                               std::optional<std::string> payload_mode,
                                               std::optional<json::Value> metadata_patch,
                                               Executor& executor = sequential_executor());

}  // namespace bw::core
