// Attachment of a version 4 saved log: core columns copied out of the file, further sources decoded
// or deferred, the display metadata completed, and the log committed with the attach revisions.
#include "brightwake/core/session/kf2_v4_attach.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "brightwake/core/metadata/display_identity.h"
#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/session_log_metadata.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// The file's first three sources are its timestamps, latitudes and longitudes.
constexpr std::size_t kCoreSourceCount = 3;
// Bytes held per row by the six core columns: ts, lat, lon as f64; x, y, seq as 4-byte values.
constexpr std::uint64_t kCoreBytesPerRow = 36;
// Hex digits of the content digest in a generated log id.
constexpr std::size_t kGeneratedIdDigits = 16;
// A quiet NaN given by its bits, so the plane columns are filled with one fixed pattern.
constexpr std::uint32_t kPlaneNanBits = 0x7FC00000;

// Copies one f64 column out of the file. The block must hold exactly 8 bytes per row, so 1000 rows
// need 8000. The product saturates, because a wrapped one could match a short block for a huge row
// count.
Result<std::vector<double>> read_core_f64(const Kf2V4File& file, std::string_view key) {
  auto view = read_kf2_v4_value_block(file, key);
  if (!view) return view.failure();
  const ByteSpan bytes = kf2_v4_block_bytes(view->values);
  if (bytes.size() != saturating_mul_u64(file.rowCount, 8)) {
    return fail("KF2 v4 f64 Core attach length mismatch for " + std::string(key) + ".");
  }
  // The values are decoded from little-endian into a vector of their own, so they do not refer to
  // the file's bytes afterwards.
  return vector_from_le_bytes<double>(bytes);
}

// A missing member, one that is not a string and a blank one all give an empty string, so callers
// need a single test.
std::string trimmed_string_member(const json::Object& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_string() ? std::string(trim(v->as_string())) : std::string();
}

// Fills gaps in the display object in place. The log id comes from the caller's argument if not
// blank, else from the logId member, else from the content digest. The attach reads it back from
// here, so this must run before the metadata is built.
void complete_display_object(json::Object& display, const Kf2V4File& file, std::optional<std::string_view> log_id,
                             const std::vector<double>& ts) {
  if (trimmed_string_member(display, "logName").empty()) {
    // The title is taken over as it stands, whatever its JSON type, and only when logName is
    // missing, blank or not a string.
    if (const json::Value* title = display.find("headerTitle")) display.insert("logName", *title);
  }
  std::string id = log_id ? std::string(trim(*log_id)) : std::string();
  if (id.empty()) id = trimmed_string_member(display, "logId");
  // A digest starting with 0123456789abcdef gives "kf2v4-0123456789abcdef". Equal contents give
  // the same id, so attaching them again without an id finds the log already open.
  if (id.empty()) id = "kf2v4-" + hex_lower(file.logicalContentDigest).substr(0, kGeneratedIdDigits);
  display.insert("logId", json::Value(std::move(id)));
  display.insert("loadMode", json::Value("kf2-v4-core"));
  display.insert("isOpen", json::Value(true));
  // An explicit null counts as absent, so it is filled as well.
  const auto absent = [&display](std::string_view key) {
    const json::Value* v = display.find(key);
    return v == nullptr || v->is_null();
  };
  // Start and end are the first and last timestamps, not the smallest and largest. An empty log or
  // a non-finite value leaves the member as it was.
  if (!ts.empty() && absent("startTs") && std::isfinite(ts.front())) display.insert("startTs", json::Value(ts.front()));
  if (!ts.empty() && absent("endTs") && std::isfinite(ts.back())) display.insert("endTs", json::Value(ts.back()));
}

// Core columns hold one value for each row, hence the equal row and sample counts.
ResidentColumn core_column(std::string key, TypedColumn values, std::uint64_t rows) {
  ResidentColumn c;
  c.key = std::move(key);
  c.kind = ColumnKind::core;
  c.row_count = rows;
  c.sample_count = rows;
  c.values = make_typed_buffer(std::move(values));
  return c;
}

}  // namespace

const json::RecordSpec& BrightwakeCoreKf2V4AttachResult::json_record() {
  using json::field;
  using R = BrightwakeCoreKf2V4AttachResult;
  static const json::RecordSpec record_spec("BrightwakeCoreKf2V4AttachResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("logHandle", &R::log_handle),
                                                field("logId", &R::log_id),
                                                field("rowCount", &R::row_count),
                                                field("sourceCount", &R::source_count),
                                                field("initialResidentSourceCount", &R::initial_resident_source_count),
                                                field("deferredSourceCount", &R::deferred_source_count),
                                                field("matchedKeepKeyCount", &R::matched_keep_key_count),
                                                field("retainedBackingBytes", &R::retained_backing_bytes),
                                                field("copiedTelemetryBytes", &R::copied_telemetry_bytes),
                                                field("releasedDecodedBytes", &R::released_decoded_bytes),
                                                field("needsProjection", &R::needs_projection),
                                                field("revisions", &R::revisions),
                                                field("mutation", &R::mutation),
                                                field("log", &R::log),
                                            });
  return record_spec;
}

json::Value kf2_v4_attach_result_to_value(const BrightwakeCoreKf2V4AttachResult& result) {
  json::Value value = json::contract_to_value(result);
  value.as_object().insert("log", log_read_descriptor_to_value(result.log));
  return value;
}

// The set drops duplicates that appear after normalization and returns the keys sorted, which the
// binary search in attach_kf2_v4 depends on.
std::vector<std::string> kf2_v4_keep_key_set(std::span<const std::string> keep_keys) {
  std::set<std::string> set;
  for (const std::string& key : keep_keys) set.insert(normalize_kf2_column_key(key));
  return {set.begin(), set.end()};
}

// Builds the log in a local object and commits it only once all decoding has succeeded, so a
// failure up to that point leaves no half-built log in the session. Both public variants end here
// and differ only in the keep list.
Result<BrightwakeCoreKf2V4AttachResult> attach_kf2_v4(ResidentSession& session, std::shared_ptr<const Kf2V4File> file,
                                                      std::optional<std::string_view> log_id,
                                                      std::optional<std::span<const std::string>> keep_keys) {
  if (!file || !file->caches) return fail("KF2 v4 cache lock poisoned.");
  const std::uint64_t rows = file->rowCount;
  // The timestamps are needed throughout: for start and end in the display data, for decoding the
  // further sources and finally as a column. They may be moved out only after the last of these
  // uses.
  auto ts = read_core_f64(*file, "timestamp");
  if (!ts) return ts.failure();
  auto lat = read_core_f64(*file, "latitude");
  if (!lat) return lat.failure();
  auto lon = read_core_f64(*file, "longitude");
  if (!lon) return lon.failure();

  auto decoded_metadata = decode_kf2_v4_metadata(*file);
  if (!decoded_metadata) return decoded_metadata.failure();
  json::Value display = derive_log_display_identity(std::move(decoded_metadata).value());
  if (!display.is_object()) return fail("KF2 v4 metadata must be an object for Core attach.");
  complete_display_object(display.as_object(), *file, log_id, *ts);

  ResidentLog log;
  log.metadata = build_log_metadata(display);
  // Read back from the completed display object, so that the log and its metadata carry the same
  // trimmed id.
  log.log_id = trimmed_string_member(display.as_object(), "logId");
  log.metadata.log_id = log.log_id;
  log.created_at_ms = log.metadata.created_at;

  std::optional<std::uint64_t> next_cursor;
  // An id that is already open keeps its handle and leaves next_cursor empty. A new id takes a
  // fresh handle, and the advanced cursor is handed on to the commit.
  const HandleChoice choice = handle_for_log_id_or_next(session, log.log_id);
  if (std::holds_alternative<HandleOverflow>(choice)) return fail("CoreSession KF2 v4 log handle overflow.");
  if (const auto* existing = std::get_if<ExistingHandle>(&choice)) {
    log.handle = existing->handle;
  } else {
    const auto& fresh = std::get<NewHandle>(choice);
    log.handle = fresh.handle;
    next_cursor = fresh.next_cursor;
  }

  // No list and an empty list are opposites: without a list every source is decoded now, with an
  // empty one every source beyond the core is deferred.
  std::optional<std::vector<std::string>> keep;
  if (keep_keys) keep = kf2_v4_keep_key_set(*keep_keys);
  const auto kept = [&keep](const std::string& key) {
    return !keep || std::binary_search(keep->begin(), keep->end(), key);
  };

  // Starts with the core columns, 36000 bytes for 1000 rows; each decoded source adds its own size
  // below.
  std::uint64_t copied = saturating_mul_u64(rows, kCoreBytesPerRow);
  std::uint64_t deferred = 0;
  std::uint64_t matched = 0;
  for (std::size_t i = kCoreSourceCount; i < file->sourceKeys.size(); ++i) {
    const Kf2V4SourceDescriptor& source = *file->find_source(file->sourceKeys[i]);
    const bool dense = source.storageMode == Kf2V4StorageMode::dense;
    ResidentColumn column;
    column.key = source.key;
    column.kind = dense ? ColumnKind::value : ColumnKind::subset;
    column.storage_mode = dense ? StorageMode::dense : StorageMode::piecewise_constant;
    column.row_count = rows;
    // The number of stored samples, which for a piecewise-constant source can differ from the row
    // count.
    column.sample_count = source.storedCount;
    // Counted only when a list was given, so a full attach reports 0 matches although it decodes
    // everything.
    if (keep && kept(source.key)) ++matched;
    if (kept(source.key)) {
      auto hydrated = hydrate_kf2_v4_source(*file, source.key, rows, *ts);
      if (!hydrated) return hydrated.failure();
      copied = saturating_add_u64(copied, hydrated->decoded_bytes);
      install_kf2_v4_hydrated_source(column, std::move(hydrated).value());
    } else {
      // The column shares ownership of the file, which keeps its bytes alive for decoding later.
      column.deferred_file = file;
      ++deferred;
    }
    // Deferred sources are listed too, so the keys do not reveal what is already resident.
    log.value_keys.push_back(source.key);
    log.columns.push_back(std::move(column));
  }
  std::sort(log.value_keys.begin(), log.value_keys.end());

  // Nothing here computes plane positions, so x and y hold NaN on every row.
  std::vector<float> plane(static_cast<std::size_t>(rows), std::bit_cast<float>(kPlaneNanBits));
  auto seq = collect_kf2_v4_sequence_indices(0, rows);
  if (!seq) return seq.failure();
  log.columns.push_back(core_column("ts", std::move(ts).value(), rows));
  log.columns.push_back(core_column("lat", std::move(lat).value(), rows));
  log.columns.push_back(core_column("lon", std::move(lon).value(), rows));
  // Copied for x and moved for y, so x has to come first.
  log.columns.push_back(core_column("x", plane, rows));
  log.columns.push_back(core_column("y", std::move(plane), rows));
  log.columns.push_back(core_column("seq", std::move(seq).value(), rows));
  // Has to follow the last push_back, or the index would miss columns.
  rebuild_column_index(log);
  log.length = rows;

  // Drawn on every attach, also when the handle is reused, which lets the incremental projection
  // tell a replaced log from its predecessor.
  auto identity = next_resident_identity(session);
  if (!identity) return fail("Resident identity cursor overflow.");
  log.resident_identity = std::move(*identity);

  BrightwakeCoreKf2V4AttachResult result;
  result.log_handle = log.handle;
  result.log_id = log.log_id;
  result.row_count = rows;
  // Includes the six core columns. A file with 10 sources, 4 of them deferred, gives 7 further
  // columns plus 6, so 13 in all and 9 resident at first. The min below keeps the unsigned
  // subtraction from wrapping.
  result.source_count = log.columns.size();
  result.deferred_source_count = deferred;
  result.initial_resident_source_count = result.source_count - std::min(result.source_count, deferred);
  result.matched_keep_key_count = matched;
  // The file counts as retained only if some deferred column still holds it.
  result.retained_backing_bytes = deferred > 0 ? file->bytes->size() : 0;
  result.copied_telemetry_bytes = copied;

  // Taken before the commit and the bump, since the mutation result needs the revisions from both
  // sides of the change.
  const RevisionSnapshot before = session.revisions;
  // The local log is moved from here on; later steps read it through the shared, now constant,
  // object.
  auto committed = std::make_shared<const ResidentLog>(std::move(log));
  commit_resident_log(session, committed, next_cursor);
  bump_revisions_on_attach(session);
  // The kept sources have been installed by now, so the file's decoded cache can be emptied; the
  // bytes removed are reported.
  result.released_decoded_bytes = clear_kf2_v4_decoded_cache(*file).bytesRemoved;
  result.mutation = build_mutation_result_for_log("upsertLog", before, session.revisions, committed->log_id,
                                                    log_changed_keys(*committed));
  result.revisions = result.mutation.revisions;
  // Read after the commit and the bump, so the returned descriptor shows the log as the session
  // now holds it. It is found by handle.
  BrightwakeCoreSessionReadProjection projection = read_session_projection(session);
  const auto descriptor = std::find_if(projection.logs.begin(), projection.logs.end(),
                                       [&](const LogReadDescriptor& d) { return d.log_handle == committed->handle; });
  if (descriptor == projection.logs.end()) return fail("CoreSession KF2 v4 attach descriptor is missing.");
  result.log = std::move(*descriptor);
  return result;
}

// Passes no keep list, so every source is decoded at once. A failure text is wrapped into a
// diagnostic under the attach code.
Result<BrightwakeCoreKf2V4AttachResult, CoreError> attach_kf2_v4_all(ResidentSession& session,
                                                                     std::shared_ptr<const Kf2V4File> file,
                                                                     std::optional<std::string_view> log_id) {
  auto result = attach_kf2_v4(session, std::move(file), log_id, std::nullopt);
  if (!result) return fail(boxed_core_error_owned(kKf2V4AttachFailedCode, std::move(result).error()));
  return std::move(result).value();
}

// Sources outside the list stay deferred. The keys may come unsorted, repeated or not normalized,
// as the attach prepares them itself.
Result<BrightwakeCoreKf2V4AttachResult, CoreError> attach_kf2_v4_selective(ResidentSession& session,
                                                                           std::shared_ptr<const Kf2V4File> file,
                                                                           std::optional<std::string_view> log_id,
                                                                           std::span<const std::string> keep_keys) {
  auto result = attach_kf2_v4(session, std::move(file), log_id, keep_keys);
  if (!result) return fail(boxed_core_error_owned(kKf2V4AttachFailedCode, std::move(result).error()));
  return std::move(result).value();
}

}  // namespace bw::core
