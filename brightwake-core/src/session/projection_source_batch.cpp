// The projection source batch: request checks, hydration of named deferred columns, and the packed
// result laid out once so that every buffer is copied a single time into its final place.
#include "brightwake/core/session/projection_source_batch.h"

#include <bit>
#include <cstring>
#include <set>
#include <tuple>
#include <type_traits>
#include <variant>

#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Buffers and header integers are written with plain memcpy, so their bytes come out in the order
// of the machine. The build stops on a big-endian target, where the same code would write every
// multi-byte number reversed.
static_assert(std::endian::native == std::endian::little, "buffers are copied as little-endian elements");

using json::field;

// offset counts bytes from the start of the data area, not from the start of the packed result.
// byteLength is in bytes and length in elements, so three doubles give length 3 and byteLength 24.
const json::RecordSpec& ProjectionNumericByteRange::json_record() {
  using R = ProjectionNumericByteRange;
  static const json::RecordSpec record_spec("ProjectionNumericByteRange", {
                                                                              field("scalarType", &R::scalar_type),
                                                                              field("offset", &R::offset),
                                                                              field("byteLength", &R::byte_length),
                                                                              field("length", &R::length),
                                                                          });
  return record_spec;
}

// values, indexes, timestamps and rowIndexes hold byte ranges rather than numbers; the numbers
// themselves lie in the data area that follows the directory. The query's own fields come back
// beside them, so a reader can match each entry to its query.
const json::RecordSpec& ProjectionSourceReadResult::json_record() {
  using R = ProjectionSourceReadResult;
  static const json::RecordSpec record_spec("ProjectionSourceReadResult", {
                                                                              field("queryId", &R::query_id),
                                                                              field("logHandle", &R::log_handle),
                                                                              field("sourceKind", &R::source_kind),
                                                                              field("key", &R::key),
                                                                              field("levelId", &R::level_id),
                                                                              field("storageMode", &R::storage_mode),
                                                                              field("metadata", &R::metadata),
                                                                              field("values", &R::values),
                                                                              field("indexes", &R::indexes),
                                                                              field("timestamps", &R::timestamps),
                                                                              field("rowIndexes", &R::row_indexes),
                                                                          });
  return record_spec;
}

// read_projection_sources_packed fills in just the results, so the contract name, the version and
// the diagnostics go out with the values the struct starts with.
const json::RecordSpec& ProjectionSourceBatchReadResult::json_record() {
  using R = ProjectionSourceBatchReadResult;
  static const json::RecordSpec record_spec("ProjectionSourceBatchReadResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("results", &R::results),
                                                field("diagnostics", &R::diagnostics),
                                            });
  return record_spec;
}

namespace {

// Rounds up to the next multiple of the alignment and leaves an exact multiple alone. With an
// alignment of 8, 13 gives (13 + 7) / 8 * 8 = 16, and 16 gives 23 / 8 * 8 = 16. The division drops
// the remainder, so the alignment need not be a power of two.
std::uint64_t align_up(std::uint64_t n) {
  return (n + kProjectionSourceAlignment - 1) / kProjectionSourceAlignment * kProjectionSourceAlignment;
}

// Where a buffer lands when appended to a data area of `data_length` bytes; advances the length.
ProjectionNumericByteRange place_buffer(std::uint64_t& data_length, const TypedColumn& buffer) {
  // Nothing is copied here; this is pure arithmetic shared by the packed read and
  // append_projection_numeric_buffer. With an alignment of 8, a data length of 20 and three
  // doubles, the offset is 24, the byte length 24 and the new data length 48.
  ProjectionNumericByteRange range;
  range.scalar_type = typed_column_type_name(buffer);
  range.offset = align_up(data_length);
  std::visit(
      [&range](const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        range.length = values.size();
        range.byte_length = values.size() * sizeof(T);
      },
      buffer);
  // The length ends right after the last element, with no padding behind it. The gap before a
  // following buffer is added when that buffer is placed, and the offset skips over it.
  data_length = range.offset + range.byte_length;
  return range;
}

void copy_elements(std::uint8_t* destination, const TypedColumn& buffer) {
  std::visit(
      [destination](const auto& values) {
        // An empty vector may return a null data pointer, and memcpy must not be given one even
        // for zero bytes. The values[0] inside sizeof is not evaluated; it just supplies the
        // element size. The destination must already have room for the whole buffer.
        if (!values.empty()) std::memcpy(destination, values.data(), values.size() * sizeof(values[0]));
      },
      buffer);
}

// memcpy lets the number land at any byte address, where a store through a cast pointer would
// depend on alignment and break the aliasing rules.
void put_batch_u32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, sizeof v); }
void put_batch_u64(std::uint8_t* at, std::uint64_t v) { std::memcpy(at, &v, sizeof v); }

// A blank id becomes no id at all, so a diagnostic about a query without a usable id does not
// carry an empty string in its place.
std::optional<std::string> diagnostic_query_id(std::string_view trimmed_query_id) {
  if (trimmed_query_id.empty()) return std::nullopt;
  return std::string(trimmed_query_id);
}

// A missing level buffer is packed as an empty array rather than read through a null pointer.
const TypedColumn& buffer_or_empty(const TypedBuffer& buffer) {
  static const TypedColumn empty = std::vector<double>{};
  return buffer ? *buffer : empty;
}

// Compares key and level id exactly, so callers pass them trimmed. If a value has the right key
// but lacks the level, the search goes on to later values with the same key, and the first match
// wins. The pointer leads into the log's own vectors and is good just as long as those are not
// changed.
const ResidentMultiscaleLevel* find_multiscale_level(const ResidentLog& log, std::string_view key,
                                                     std::string_view level_id) {
  for (const ResidentMultiscaleValue& value : log.multiscale) {
    if (value.key != key) continue;
    for (const ResidentMultiscaleLevel& level : value.levels) {
      if (level.level_id == level_id) return &level;
    }
  }
  return nullptr;
}

}  // namespace

CoreError projection_source_packed_encoding_error(std::string message) {
  return boxed_core_error_owned("projection_source_packed_encoding", std::move(message));
}

json::Value projection_source_batch_read_result_to_value(const ProjectionSourceBatchReadResult& result) {
  return json::contract_to_value(result);
}

// Appends one buffer to a data area that the caller grows step by step, using the same placement
// rule as the packed read. The returned offset is relative to the start of data.
ProjectionNumericByteRange append_projection_numeric_buffer(Bytes& data, const TypedColumn& buffer) {
  std::uint64_t length = data.size();
  ProjectionNumericByteRange range = place_buffer(length, buffer);
  // The resize has to come before the copy, both to make room and because it may move the storage
  // that data.data() points to. It also fills the alignment gap with zeros.
  data.resize(length, 0);
  copy_elements(data.data() + range.offset, buffer);
  return range;
}

// Gives the column a query names, or nothing for a multiscale query or an unknown kind. The kind
// is trimmed before it is parsed, but the key is handed on as sent; hydrate_projection_sources
// trims it afterwards.
std::optional<Kf2V4HydrationRequest> metric_source_column_id(const ProjectionSourceReadQuery& query) {
  const std::string_view kind_text = trim(query.source_kind);
  if (kind_text == kMultiscaleSourceKind) return std::nullopt;
  const std::optional<ColumnKind> kind = column_kind_from_name(kind_text);
  if (!kind) return std::nullopt;
  return Kf2V4HydrationRequest{query.log_handle, *kind, query.key};
}

// Collects problems instead of stopping at the first one, so a wrong contract name or version does
// not keep the queries from being checked. An empty result means the request may be read. The
// session is const here: columns are looked up but not hydrated.
CoreError validate_projection_source_batch_request(const ResidentSession& session,
                                                   const ProjectionSourceBatchReadRequest& request) {
  CoreError diagnostics;
  if (request.contract_name != kProjectionSourceBatchRequestContract) {
    diagnostics.push_back(core_error_with_detail("projection_source_request_contract_name",
                                                 "Expected " + std::string(kProjectionSourceBatchRequestContract) +
                                                     ", got " + request.contract_name));
  }
  if (request.contract_version != 1) {
    diagnostics.push_back(core_error_with_detail(
        "projection_source_request_contract_version",
        "Expected projection source request version 1, got " + std::to_string(request.contract_version)));
  }
  // Ids are compared after trimming, so "a" and " a " count as duplicates. The set holds views
  // into the request's strings, which outlive this call.
  std::set<std::string_view> seen_ids;
  // A distinct source is resident already, so answering it once costs at most what the session
  // holds; only a source asked again adds to the reply beyond that, so only its rows are bounded
  // (a column answers its log's rows, a level its own). Two queries of the same log, trimmed kind,
  // key and level read one buffer set.
  std::set<std::tuple<std::uint64_t, std::string_view, std::string_view, std::string_view>> seen_sources;
  std::uint64_t repeated_rows = 0;
  const auto count_source = [&](const ResidentLog& log, std::string_view kind, std::string_view key,
                                std::string_view level_id, std::uint64_t rows) {
    // emplace reports false when the source is already in the set, so its first query adds
    // nothing. For a column in a log of 1000 rows asked for three times, the second and third
    // queries add 1000 each and repeated_rows ends at 2000. The addition saturates, so a huge
    // total cannot wrap round to a small one and slip under the bound.
    if (!seen_sources.emplace(log.handle, kind, key, level_id).second) {
      repeated_rows = saturating_add_u64(repeated_rows, rows);
    }
  };
  for (const ProjectionSourceReadQuery& query : request.queries) {
    const std::string_view query_id = trim(query.query_id);
    if (query_id.empty()) {
      diagnostics.push_back(core_error_with_detail("projection_source_query_id", "Projection source queryId is required"));
    } else if (!seen_ids.insert(query_id).second) {
      diagnostics.push_back(core_error_with_detail("projection_source_query_id_duplicate",
                                                   "Duplicate projection source queryId " + std::string(query_id),
                                                   std::string(query_id)));
    }
    // Attaches the trimmed id of the current query to each diagnostic, so the sender can tell
    // which query it belongs to.
    auto add = [&](std::string_view code, std::string message) {
      diagnostics.push_back(core_error_with_detail(code, std::move(message), diagnostic_query_id(query_id)));
    };
    const std::string handle_text = std::to_string(query.log_handle);
    const ResidentLog* log = session.log_for_handle(query.log_handle);
    if (log == nullptr) {
      add("projection_source_log_handle", "Projection source query references unavailable log handle " + handle_text);
      // Without a log there is nothing to look the key or level up in, so the remaining checks for
      // this query are skipped and the loop moves to the next one.
      continue;
    }
    const std::string_view key = trim(query.key);
    if (key.empty()) {
      add("projection_source_key", "Projection source key is required");
      continue;
    }
    // A missing level id and a blank one both become an empty view, so the checks below need to
    // test just one case.
    const std::string_view level_id = query.level_id ? trim(*query.level_id) : std::string_view();
    if (query.source_kind == kMultiscaleSourceKind) {
      const ResidentMultiscaleLevel* level = level_id.empty() ? nullptr : find_multiscale_level(*log, key, level_id);
      if (level_id.empty()) {
        add("projection_source_level_id", "Multiscale projection source levelId is required");
      } else if (level == nullptr) {
        add("projection_source_not_found", "Multiscale projection source " + std::string(key) + "/" +
                                               std::string(level_id) + " is unavailable for log handle " + handle_text);
      } else {
        // The bound counts the level's own length here, not the length of the log, because that is
        // the number of rows this source answers with.
        count_source(*log, kMultiscaleSourceKind, key, level_id, level->length);
      }
      continue;
    }
    // This does not end the checks for the query: the kind and the column are still examined, so
    // one query can yield both this diagnostic and a later one.
    if (!level_id.empty()) add("projection_source_level_id_unexpected", "Metric projection source query must not include levelId");
    const std::string_view kind_text = trim(query.source_kind);
    const std::optional<ColumnKind> kind = column_kind_from_name(kind_text);
    if (!kind) {
      add("projection_source_kind", "Unsupported projection source kind " + query.source_kind);
    } else if (find_column(*log, *kind, key) == nullptr) {
      add("projection_source_not_found", "Projection source " + query.source_kind + "/" + std::string(key) +
                                             " is unavailable for log handle " + handle_text);
    } else {
      count_source(*log, kind_text, key, level_id, log->length);
    }
  }
  // The total is taken over the whole request, so many small repeats count the same as one large
  // one. A total equal to the limit still passes.
  if (repeated_rows > kMaxRowsPerRead) {
    diagnostics.push_back(read_bound_diagnostic("projection_source_value_bound", "A projection source read answers",
                                                "values of repeated sources", repeated_rows));
  }
  return diagnostics;
}

// Gathers the columns the queries name and hydrates them in one call. Multiscale queries are
// skipped, as they name no column. This changes the session, so pointers to columns should be
// taken after it, as the packed read does. Returns nothing on success and one diagnostic for the
// whole batch on failure.
std::optional<SessionDiagnostic> hydrate_projection_sources(ResidentSession& session,
                                                            std::span<const ProjectionSourceReadQuery> queries) {
  std::vector<Kf2V4HydrationRequest> requests;
  requests.reserve(queries.size());
  for (const ProjectionSourceReadQuery& query : queries) {
    std::optional<Kf2V4HydrationRequest> id = metric_source_column_id(query);
    if (!id) continue;
    // Validation found the column by its trimmed key, so the hydration request must use the same
    // form; otherwise a key sent with blanks around it would pass the check and then name another
    // column.
    id->key = trim(id->key);
    requests.push_back(std::move(*id));
  }
  auto hydrated = hydrate_deferred_kf2_v4_columns(session, requests);
  if (!hydrated) return core_error_with_detail("kf2_v4_hydration_failed", std::move(hydrated).error());
  return std::nullopt;
}

// Finds the buffers behind one query without loading anything, so a deferred column has to be
// hydrated first. An unknown log, kind or key gives an empty source rather than an error; the
// packed read rules these out beforehand by validating. The metadata pointer leads into the
// session's column and must not outlive it.
ResolvedProjectionSource resolve_projection_source(const ResidentSession& session,
                                                   const ProjectionSourceReadQuery& query) {
  ResolvedProjectionSource source;
  const ResidentLog* log = session.log_for_handle(query.log_handle);
  if (log == nullptr) return source;
  const std::string_view key = trim(query.key);
  const std::string_view kind = trim(query.source_kind);
  if (kind == kMultiscaleSourceKind) {
    const ResidentMultiscaleLevel* level =
        find_multiscale_level(*log, key, query.level_id ? trim(*query.level_id) : std::string_view());
    // The storage mode is set even when the level is not found, so such a source still reads as
    // multiscale but has no buffers.
    source.storage_mode = kMultiscaleSourceKind;
    if (level != nullptr) {
      source.values = level->values;
      source.timestamps = level->timestamps;
      source.row_indexes = level->row_indexes;
    }
    return source;
  }
  const std::optional<ColumnKind> column_kind = column_kind_from_name(kind);
  const ResidentColumn* column = column_kind ? find_column(*log, *column_kind, key) : nullptr;
  if (column == nullptr) return source;
  source.storage_mode = column_storage_mode_name(column->storage_mode);
  source.values = column->values;
  // Just a piecewise constant column hands out indexes and timestamps next to its values. For the
  // other storage modes these two stay unset and their ranges are left out of the directory entry.
  if (column->storage_mode == StorageMode::piecewise_constant) {
    source.indexes = column->indexes;
    source.timestamps = column->timestamps;
  }
  source.metadata = &column->metadata;
  return source;
}

// The steps depend on their order: validation rejects a bad request before the session is touched,
// hydration loads the columns, and just then are the buffers resolved and measured. The result is
// a header, the directory, zero padding up to the alignment, and the data area.
Result<Bytes, CoreError> read_projection_sources_packed(ResidentSession& session,
                                                        const ProjectionSourceBatchReadRequest& request) {
  CoreError invalid = validate_projection_source_batch_request(session, request);
  if (!invalid.empty()) return fail(std::move(invalid));
  if (auto failed = hydrate_projection_sources(session, request.queries)) {
    return fail(CoreError{std::move(*failed)});
  }

  // First pass: the directory and the place of every buffer, without copying any.
  ProjectionSourceBatchReadResult directory;
  directory.results.reserve(request.queries.size());
  std::vector<std::pair<std::uint64_t, TypedBuffer>> placements;
  std::uint64_t data_length = 0;
  // Reserves room for a buffer in the data area and remembers it for the second pass. A missing
  // buffer still gets a range, of length 0, but no placement, so the copy loop never dereferences
  // a null pointer.
  auto place = [&](const TypedBuffer& buffer) {
    ProjectionNumericByteRange range = place_buffer(data_length, buffer_or_empty(buffer));
    if (buffer) placements.emplace_back(range.offset, buffer);
    return range;
  };
  for (const ProjectionSourceReadQuery& query : request.queries) {
    ResolvedProjectionSource source = resolve_projection_source(session, query);
    ProjectionSourceReadResult& entry = directory.results.emplace_back();
    entry.query_id = query.query_id;
    entry.log_handle = query.log_handle;
    entry.source_kind = query.source_kind;
    entry.key = query.key;
    // Only a multiscale query names a level; the others answer null, whatever blank they sent.
    if (query.source_kind == kMultiscaleSourceKind) entry.level_id = query.level_id;
    entry.storage_mode = source.storage_mode;
    if (source.metadata != nullptr) entry.metadata = *source.metadata;
    // values is placed for every entry, even when missing, while the other three get a range just
    // when the source has them. Each query gets its own place, so a source asked for twice is
    // stored twice; that is the growth the repeated-row bound limits.
    entry.values = place(source.values);
    if (source.indexes) entry.indexes = place(source.indexes);
    if (source.timestamps) entry.timestamps = place(source.timestamps);
    if (source.row_indexes) entry.row_indexes = place(source.row_indexes);
  }

  // The directory can be encoded before its own size is known because its offsets count from the
  // start of the data area. Offsets from the start of the result would change with the directory's
  // length.
  auto encoded = encode_portable_binary(projection_source_batch_read_result_to_value(directory));
  if (!encoded) {
    return fail(projection_source_packed_encoding_error("Projection source directory encoding failed: " +
                                                        encoded.error()));
  }
  const Bytes& directory_bytes = *encoded;
  // The check comes before the size is narrowed to 32 bits for the header below.
  if (directory_bytes.size() > kProjectionSourceDirectoryLimit) {
    return fail(projection_source_packed_encoding_error("Projection source directory exceeds the packed transport limit"));
  }

  // Second pass: one zeroed buffer of the exact size, each array copied into its place.
  const std::uint64_t data_offset = align_up(kProjectionSourceBatchHeaderBytes + directory_bytes.size());
  Bytes packed(data_offset + data_length, 0);
  std::memcpy(packed.data(), kProjectionSourceBatchMagic.data(), kProjectionSourceBatchMagic.size());
  // The header fields sit at fixed byte positions: the format version at 8, the directory size at
  // 12, the data offset at 16 and the data length at 24, ending at byte 32. A reader needs the
  // exact directory size, because the padding after it is not part of the encoding.
  put_batch_u32(packed.data() + 8, kProjectionSourceBatchFormatVersion);
  put_batch_u32(packed.data() + 12, static_cast<std::uint32_t>(directory_bytes.size()));
  put_batch_u64(packed.data() + 16, data_offset);
  put_batch_u64(packed.data() + 24, data_length);
  std::memcpy(packed.data() + kProjectionSourceBatchHeaderBytes, directory_bytes.data(), directory_bytes.size());
  // The ranges do not overlap, as each was placed after the end of the one before it, so the order
  // of the copies does not matter.
  for (const auto& [offset, buffer] : placements) copy_elements(packed.data() + data_offset + offset, *buffer);
  return packed;
}

}  // namespace bw::core
