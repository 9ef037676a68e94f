// Decoding of additional saved-log sources and the on-demand loading of deferred columns.
#include "brightwake/core/session/deferred_hydration.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_set>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Requests for value keys become jobs of log handle, column kind and column key, which
// hydrate_deferred_kf2_v4_columns checks, decodes and installs in three separate passes. Columns
// are written only in the last pass, so a request that fails in checking or decoding leaves them
// all as they were. A log's "ts" column has to be resident first, because a change source stores
// row indexes and takes its times from there. The list of pending columns shares ownership of the
// files, which keeps them alive until their decoded caches are cleared at the end of a run or
// after a failed decode.
static_assert(std::endian::native == std::endian::little, "saved-log values are copied as stored");

// Each stored value of a change source also carries an i32 row and an f64 time.
constexpr std::uint64_t kChangeCompanionBytes = 12;

std::string for_key(std::string_view what, std::string_view key) {
  std::string out(what);
  out += " for ";
  out += key;
  out += '.';
  return out;
}


// Null covers three cases: no "ts" column, one without values in memory, and one whose values are
// not f64. The pointer leads into the column's own buffer, so it is good only while that buffer
// lives.
const std::vector<double>* resident_timestamps(const ResidentLog& log) {
  const ResidentColumn* ts = find_core_column(log, "ts");
  if (ts == nullptr || !ts->values) return nullptr;
  return std::get_if<std::vector<double>>(ts->values.get());
}

// Only dense against not dense is compared, so any two modes other than dense count as the same.
bool same_storage_mode(StorageMode column, Kf2V4StorageMode source) {
  return (column == StorageMode::dense) == (source == Kf2V4StorageMode::dense);
}

// What the checking pass learned about one column. It names the column by handle, kind and key
// instead of pointing at it, and its share of the file outlasts the column's own, which the
// install drops.
struct PendingHydration {
  std::uint64_t log_handle = 0;
  ColumnKind kind = ColumnKind::value;
  std::string key;
  StorageMode storage_mode = StorageMode::dense;
  std::uint64_t row_count = 0;
  std::shared_ptr<const Kf2V4File> file;
};

std::uint64_t release_pending(const std::vector<PendingHydration>& pending) {
  std::vector<std::shared_ptr<const Kf2V4File>> files;
  files.reserve(pending.size());
  for (const PendingHydration& p : pending) files.push_back(p.file);
  return release_kf2_v4_decoded_caches(files);
}

}  // namespace

// `rows` is checked only for a dense source and `timestamps` is read only for a change source. A
// failure leaves the file's decoded cache in place, so the caller has to release it.
Result<Kf2V4HydratedSource> hydrate_kf2_v4_source(const Kf2V4File& file, std::string_view key, std::uint64_t rows,
                                                  std::span<const double> timestamps) {
  auto view = read_kf2_v4_value_block(file, key);
  if (!view) return view.failure();
  const ByteSpan value_bytes = kf2_v4_block_bytes(view->values);
  // Guards the division below: 10 bytes would otherwise pass as two f32 values with two bytes
  // dropped.
  if (value_bytes.size() % sizeof(float) != 0) return fail(for_key("KF2 v4 f32 Core attach length mismatch", key));
  Kf2V4HydratedSource out;
  out.storage_mode = view->storageMode;
  const std::uint64_t count = value_bytes.size() / sizeof(float);
  if (view->storageMode == Kf2V4StorageMode::dense) {
    if (count != rows) return fail(for_key("KF2 v4 dense Core hydration length mismatch", key));
    out.values = vector_from_le_bytes<float>(value_bytes);
    out.decoded_bytes = value_bytes.size();
    return out;
  }
  if (!view->indexes) return fail(for_key("KF2 v4 change hydration indexes missing", key));
  const ByteSpan index_bytes = kf2_v4_block_bytes(*view->indexes);
  // An i32 index and an f32 value both take 4 bytes, so equal byte lengths mean one index per
  // value.
  if (index_bytes.size() != value_bytes.size()) return fail(for_key("KF2 v4 i32 Core attach length mismatch", key));
  out.indexes = vector_from_le_bytes<std::int32_t>(index_bytes);
  out.timestamps.reserve(out.indexes.size());
  for (const std::int32_t index : out.indexes) {
    // Tested before the cast to unsigned, where -1 would turn into a huge row and be reported as
    // exceeding the row count.
    if (index < 0) return fail(for_key("KF2 v4 change index is negative", key));
    if (static_cast<std::uint64_t>(index) >= timestamps.size()) {
      return fail(for_key("KF2 v4 change index exceeds row count", key));
    }
    out.timestamps.push_back(timestamps[static_cast<std::size_t>(index)]);
  }
  out.values = vector_from_le_bytes<float>(value_bytes);
  // Ten change values count as 40 bytes of values plus 10 * 12 = 120 of companions, 160 in all.
  // The sums saturate, so an extreme size cannot wrap to a small one.
  const std::uint64_t companions = saturating_mul_u64(count, kChangeCompanionBytes);
  out.decoded_bytes = saturating_add_u64(value_bytes.size(), companions);
  return out;
}

// Takes the source by value so that its vectors move into the buffers. A dense source passes null
// for indexes and timestamps.
void install_kf2_v4_hydrated_source(ResidentColumn& column, Kf2V4HydratedSource source) {
  const bool change = source.storage_mode == Kf2V4StorageMode::change;
  TypedBuffer values = make_typed_buffer(TypedColumn(std::move(source.values)));
  TypedBuffer indexes = change ? make_typed_buffer(TypedColumn(std::move(source.indexes))) : nullptr;
  TypedBuffer timestamps = change ? make_typed_buffer(TypedColumn(std::move(source.timestamps))) : nullptr;
  store_hydrated_buffers(column, std::move(values), std::move(indexes), std::move(timestamps));
  column.deferred_file.reset();
}

std::uint64_t release_kf2_v4_decoded_caches(std::span<const std::shared_ptr<const Kf2V4File>> files) {
  std::vector<const Kf2V4File*> seen;
  std::uint64_t released = 0;
  for (const auto& file : files) {
    // Many columns can share one file, so each distinct file is cleared once per call; null
    // entries are skipped.
    if (!file || std::find(seen.begin(), seen.end(), file.get()) != seen.end()) continue;
    seen.push_back(file.get());
    released = saturating_add_u64(released, clear_kf2_v4_decoded_cache(*file).bytesRemoved);
  }
  return released;
}

Result<Kf2V4HydrationReport> hydrate_deferred_kf2_v4_columns(ResidentSession& session,
                                                              std::span<const Kf2V4HydrationRequest> requests) {
  std::vector<Kf2V4HydrationRequest> ordered(requests.begin(), requests.end());
  // Sorting brings equal requests together for unique to drop, so a column asked for twice is
  // decoded and installed once.
  std::sort(ordered.begin(), ordered.end());
  ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());

  std::vector<PendingHydration> pending;
  for (const Kf2V4HydrationRequest& request : ordered) {
    const std::string handle = std::to_string(request.log_handle);
    const ResidentLog* log = session.log_for_handle(request.log_handle);
    if (log == nullptr) return fail("Deferred KF2 v4 hydration references unavailable log handle " + handle + ".");
    const ResidentColumn* column = find_column(*log, request.kind, request.key);
    // A column that is neither resident nor backed by a file cannot be loaded either.
    if (column == nullptr || (!column->resident() && !column->deferred_file)) {
      return fail("Deferred KF2 v4 hydration source " + std::string(column_kind_name(request.kind)) + "/" +
                  request.key + " is unavailable for log handle " + handle + ".");
    }
    // Comes before the timestamp checks, so a request that is already satisfied succeeds without
    // them and is not counted in the report.
    if (column->resident()) continue;
    const std::vector<double>* ts = resident_timestamps(*log);
    if (ts == nullptr) {
      return fail("Deferred KF2 v4 hydration requires a resident timestamp column for log handle " + handle + ".");
    }
    // With the lengths equal, a change index that passes the check against the timestamps is also
    // inside the column's row count.
    if (ts->size() != column->row_count) {
      return fail("Deferred KF2 v4 hydration timestamp length mismatch for log handle " + handle + ".");
    }
    pending.push_back({request.log_handle, request.kind, request.key, column->storage_mode, column->row_count,
                       column->deferred_file});
  }

  std::vector<Kf2V4HydratedSource> decoded;
  decoded.reserve(pending.size());
  std::uint64_t copied = 0;
  for (const PendingHydration& p : pending) {
    // Both dereferences rely on the checking pass, which found this log and its timestamps;
    // nothing has been installed since.
    const std::vector<double>& ts = *resident_timestamps(*session.log_for_handle(p.log_handle));
    auto source = hydrate_kf2_v4_source(*p.file, p.key, p.row_count, ts);
    if (!source) {
      // Columns decoded before the failing one have filled caches too, so the whole list is
      // released, not just this file.
      release_pending(pending);
      return source.failure();
    }
    // A dense source brings no indexes or times and a change source brings both, so installing the
    // other mode would contradict the mode the column declares.
    if (!same_storage_mode(p.storage_mode, source->storage_mode)) {
      const std::uint64_t released = release_pending(pending);
      return fail("Deferred KF2 v4 hydration storage mode changed for " + p.key + " (released " +
                  std::to_string(released) + " decoded bytes).");
    }
    copied = saturating_add_u64(copied, source->decoded_bytes);
    decoded.push_back(std::move(source).value());
  }

  // Nothing in this loop returns early, so either every pending column is installed or, after an
  // earlier failure, none.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    ResidentLog* log = session.mutable_log_for_handle(pending[i].log_handle);
    const auto at = log->column_index.find({pending[i].kind, pending[i].key});
    install_kf2_v4_hydrated_source(log->columns[at->second], std::move(decoded[i]));
  }
  Kf2V4HydrationReport report;
  report.hydrated_source_count = pending.size();
  report.copied_bytes = copied;
  report.released_decoded_bytes = release_pending(pending);
  return report;
}

namespace {

Status hydrate_jobs(ResidentSession& session, const std::vector<Kf2V4HydrationRequest>& jobs) {
  // No jobs is a success, not an error.
  if (jobs.empty()) return {};
  auto report = hydrate_deferred_kf2_v4_columns(session, jobs);
  if (!report) return report.failure();
  return {};
}

}  // namespace

const ResidentColumn* ValueColumnResolver::resolve(const ResidentLog& log, std::string_view requested_key,
                                                   std::optional<std::string_view> resolved_key) {
  // Remembers just the last lookup, which pays off when a row of requests repeats one key. An
  // absent resolved key matches only another absent one. The remembered pointer is returned
  // without a new lookup, so the log's columns must not change between calls.
  if (resolved_any_ && log.handle == handle_ && requested_key == requested_ &&
      resolved_key.has_value() == resolved_.has_value() && (!resolved_key || *resolved_key == *resolved_)) {
    return column_;
  }
  // Set apart from the column pointer because a null result is remembered as well.
  resolved_any_ = true;
  handle_ = log.handle;
  requested_.assign(requested_key);
  if (resolved_key) {
    resolved_.emplace(*resolved_key);
  } else {
    resolved_.reset();
  }
  column_ = resolve_value_column(log, requested_key, resolved_key);
  return column_;
}

// Unknown handles and keys that resolve to no column are skipped without failing, so success does
// not prove that every requested column is resident. Callers that need one must check for it.
Status hydrate_value_columns(ResidentSession& session, std::span<const ValueColumnRequest> requests) {
  std::vector<Kf2V4HydrationRequest> jobs;
  ValueColumnResolver resolver;
  const ResidentColumn* last = nullptr;
  for (const ValueColumnRequest& request : requests) {
    const ResidentLog* log = session.log_for_handle(request.log_handle);
    if (log == nullptr) continue;
    std::optional<std::string_view> resolved;
    if (request.resolved_key) resolved = *request.resolved_key;
    const ResidentColumn* column = resolver.resolve(*log, request.requested_key, resolved);
    // A column named again in a row is one job (the loading takes each job once in any case).
    if (column == nullptr || column == last) continue;
    last = column;
    jobs.push_back({request.log_handle, column->kind, column->key});
  }
  return hydrate_jobs(session, jobs);
}

Status expand_requested_value_keys(ResidentSession& session, std::span<const std::string> keys) {
  // A key no log could resolve asks for nothing: it is not kept, so a long list of unknown keys
  // costs a lookup each.
  std::unordered_set<std::string_view> resolvable;
  // Keys are pooled over all the logs: one that resolves in a single log is kept, then tried
  // against each of them below.
  for (const std::uint64_t handle : session.log_order) {
    if (const ResidentLog* log = session.log_for_handle(handle)) add_resolvable_value_keys(*log, resolvable);
  }
  std::set<std::string> expanded;
  // Each key here is normalised already: a normalised key ends in a letter or digit, so a suffix
  // "_windward" keeps it so.
  const auto expand = [&](std::string key) {
    if (resolvable.contains(key)) expanded.insert(std::move(key));
  };
  for (const std::string& key : keys) {
    const std::string n = normalize_value_key(key);
    if (n.empty()) continue;
    expand(n);
    expand(n + "_windward");
    expand(n + "_legwise");
    // "sog" can grow to five keys: itself, its two suffixed forms and these two names, which get
    // no suffixes of their own.
    if (n == "sog") {
      expand("boat_speed_km_h_1");
      expand("gps_sog_km_h_1");
    } else if (n == "vmg") {
      expand("vmg_km_h_1");
    }
  }
  if (expanded.empty()) return {};
  std::vector<Kf2V4HydrationRequest> jobs;
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    for (const std::string& key : expanded) {
      if (const ResidentColumn* column = resolve_value_column(*log, key, std::nullopt)) {
        // Two keys may resolve to one column and repeat a job; the sort in the loading pass
        // removes the repeat.
        jobs.push_back({handle, column->kind, column->key});
      }
    }
  }
  return hydrate_jobs(session, jobs);
}

}  // namespace bw::core
