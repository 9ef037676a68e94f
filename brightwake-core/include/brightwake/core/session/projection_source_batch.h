// The projection source batch: the page's one read of column values, answered as one packed byte
// string ("BWPSB001": 32-byte header, portable binary directory, 8-aligned data area).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/projection_read_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kProjectionSourceBatchMagic = "BWPSB001";
inline constexpr std::uint32_t kProjectionSourceBatchFormatVersion = 1;
// Fixed header: magic, u32 version, u32 directory length, u64 data offset, u64 data length.
inline constexpr std::size_t kProjectionSourceBatchHeaderBytes = 32;
// Every buffer, and the data area itself, starts at a multiple of this.
inline constexpr std::size_t kProjectionSourceAlignment = 8;
// The directory length is a u32 field of the header.
inline constexpr std::uint64_t kProjectionSourceDirectoryLimit = 0xFFFF'FFFFull;
inline constexpr std::string_view kProjectionSourceBatchRequestContract = "BrightwakeCoreProjectionSourceBatchReadRequest";
inline constexpr std::string_view kProjectionSourceBatchResultContract = "BrightwakeCoreProjectionSourceBatchPackedResult";

// `ProjectionNumericByteRange`: one typed array inside a packed byte buffer.
struct ProjectionNumericByteRange {
  std::string scalar_type;
  std::uint64_t offset = 0;
  std::uint64_t byte_length = 0;
  std::uint64_t length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const ProjectionNumericByteRange& other) const = default;
};

// `ProjectionSourceReadResult`: one query's answer in the directory.
struct ProjectionSourceReadResult {
  std::string query_id;
  std::uint64_t log_handle = 0;
  std::string source_kind;
  std::string key;
  std::optional<std::string> level_id;
  std::string storage_mode;
  std::optional<json::Value> metadata;
  ProjectionNumericByteRange values;
  std::optional<ProjectionNumericByteRange> indexes;
  std::optional<ProjectionNumericByteRange> timestamps;
  std::optional<ProjectionNumericByteRange> row_indexes;

  static const json::RecordSpec& json_record();
  bool operator==(const ProjectionSourceReadResult& other) const = default;
};

// `ProjectionSourceBatchReadResult`: the directory.
struct ProjectionSourceBatchReadResult {
  std::string contract_name{kProjectionSourceBatchResultContract};
  std::uint32_t contract_version = 1;
  std::vector<ProjectionSourceReadResult> results;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
  bool operator==(const ProjectionSourceBatchReadResult& other) const = default;
};

// The failure of a packed answer whose directory cannot be encoded.
CoreError projection_source_packed_encoding_error(std::string message);

// The directory as a JSON value, before its portable binary encoding.
json::Value projection_source_batch_read_result_to_value(const ProjectionSourceBatchReadResult& result);

// Pads `data` with zero bytes to a multiple of 8, then appends the elements little-endian.
ProjectionNumericByteRange append_projection_numeric_buffer(Bytes& data, const TypedColumn& buffer);

// The column a metric query names: (handle, kind, key as sent); none for other kinds ("multiscale").
std::optional<Kf2V4HydrationRequest> metric_source_column_id(const ProjectionSourceReadQuery& query);

// Every diagnostic of the request, in a fixed order; empty when it is valid.
CoreError validate_projection_source_batch_request(const ResidentSession& session,
                                                   const ProjectionSourceBatchReadRequest& request);

// Hydrates the deferred columns the queries name, all at once; one "kf2_v4_hydration_failed"
// diagnostic on failure, when no column has changed.
std::optional<SessionDiagnostic> hydrate_projection_sources(ResidentSession& session,
                                                            std::span<const ProjectionSourceReadQuery> queries);

// The buffers of a validated, hydrated query; shared, never copied.
struct ResolvedProjectionSource {
  std::string_view storage_mode;
  TypedBuffer values;
  TypedBuffer indexes;
  TypedBuffer timestamps;
  TypedBuffer row_indexes;
  const std::optional<json::Value>* metadata = nullptr;  // none for a multiscale level
};
ResolvedProjectionSource resolve_projection_source(const ResidentSession& session, const ProjectionSourceReadQuery& query);

// Validates, hydrates, resolves and packs; every buffer is copied once, straight into the result.
Result<Bytes, CoreError> read_projection_sources_packed(ResidentSession& session,
                                                        const ProjectionSourceBatchReadRequest& request);

}  // namespace bw::core
