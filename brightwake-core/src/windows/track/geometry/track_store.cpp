// Registration of prepared track sources: the checks, the reuse test and the levels of every log.
#include "brightwake/core/windows/track/geometry/track_store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

constexpr std::string_view kUnsupportedSourceContract = "Unsupported Track prepared source contract.";
// The code under which a registration refusal reaches the host.
constexpr std::string_view kTrackRegistrationFailedCode = "session_unavailable";

std::string oversized_log_message(const TrackPreparedLog& log) {
  return "Track log " + log.log_id + " exceeds supported packed response length.";
}

// Returns the text of the first refusal, or nothing when the request can be registered. It changes
// nothing, so the caller can run it before touching its store.
std::optional<std::string> check_request(const BrightwakeTrackPreparedSourceRequest& request) {
  if (request.contract_name != kTrackPreparedSourceContract || request.contract_version != kTrackPreparedSourceVersion) {
    return std::string(kUnsupportedSourceContract);
  }
  const std::uint64_t packed_length = request.packed_bytes.size();
  for (const TrackPreparedLog& log : request.logs) {
    if (log.row_count > kU32Max) return oversized_log_message(log);
    // The names are paired with the columns by index, so they must stand in the order in_order
    // gives. Otherwise a refusal would name the wrong column.
    constexpr std::string_view kNames[] = {"x", "y", "ts", "seq", "cog", "heading"};
    const auto columns = log.columns.in_order();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string label = log.log_id + "." + std::string(kNames[i]);
      if (auto refused = check_track_packed_range(packed_length, *columns[i], log.row_count, label)) return refused;
    }
  }
  return std::nullopt;
}

// Finds the end of the last byte range that a column refers to. It is 0 without logs, and a sum
// that would overflow is held at kU64Max instead of wrapping to a small end.
std::uint64_t referenced_end(const std::vector<TrackPreparedLog>& logs) {
  std::uint64_t end = 0;
  for (const TrackPreparedLog& log : logs) {
    for (const TrackColumnRef* c : log.columns.in_order()) {
      const std::uint64_t column_end =
          c->bytes.offset > kU64Max - c->bytes.byte_length ? kU64Max : c->bytes.offset + c->bytes.byte_length;
      end = std::max(end, column_end);
    }
  }
  return end;
}

// Revision, log count and log descriptions are compared first, so the bytes are only read when all
// of those agree. Logs are compared by position, so the same logs in another order are not reused.
bool reusable(const RegisteredTrackSource& registered, const BrightwakeTrackPreparedSourceRequest& request) {
  if (!registered.packed_bytes || registered.projection_revision != request.projection_revision ||
      registered.logs.size() != request.logs.size()) {
    return false;
  }
  for (std::size_t i = 0; i < request.logs.size(); ++i) {
    if (!(registered.logs[i].log == request.logs[i])) return false;
  }
  // The logs are equal by now, so one end serves both buffers. Bytes after it belong to no column
  // and may differ: with an end of 800, buffers of 800 and 1000 bytes can still match.
  const std::uint64_t end = referenced_end(request.logs);
  const Bytes& before = *registered.packed_bytes;
  // Empty buffers may have no storage at all: memcmp takes no null pointer, even for no bytes.
  return before.size() >= end && request.packed_bytes.size() >= end &&
         (end == 0 || std::memcmp(before.data(), request.packed_bytes.data(), end) == 0);
}

// A level past the last is counted with the last one, and the sum stops at kU64Max instead of
// wrapping.
void add_row_count(RegisteredTrackSource& source, std::uint32_t level, std::uint64_t kept) {
  std::uint64_t& count = source.level_row_counts[std::min(level, kTrackLevelCount - 1)];
  count = count > kU64Max - kept ? kU64Max : count + kept;
}

// Serves logs whose levels are taken over ready made: they add to the row counts, but not to the
// timings, since nothing was built.
void add_row_counts(RegisteredTrackSource& source, const TrackLevelList& levels) {
  for (std::uint32_t level = 0; level < kTrackLevelCount; ++level) add_row_count(source, level, levels[level].size());
}

}  // namespace

double track_monotonic_ms() { return duration_ms(std::chrono::steady_clock::now().time_since_epoch()); }

namespace {

// Levels 0 to 4 in ascending order, each built by `build_level` and timed on its own.
template <typename BuildLevel>
TrackLevelList timed_levels(RegisteredTrackSource& source, TrackLevelClock clock, BuildLevel build_level) {
  TrackLevelList levels;
  for (std::uint32_t level = 0; level < kTrackLevelCount; ++level) {
    const double started = clock();
    levels[level] = build_level(level);
    const double elapsed = clock() - started;
    // The timings add up over the logs, because each log of a source runs through here with the
    // same source object.
    source.level_timings_ms[std::min(level, kTrackLevelCount - 1)] += elapsed;
    add_row_count(source, level, levels[level].size());
  }
  return levels;
}

}  // namespace

// The caller resolves the views and measures the gap threshold beforehand, and that one threshold
// is applied at every level.
TrackLevelList build_rotated_track_levels_timed(const TrackColumnViews& views, std::uint64_t row_count,
                                                double gap_threshold_ms, RegisteredTrackSource& source,
                                                TrackLevelClock clock) {
  return timed_levels(source, clock, [&](std::uint32_t level) {
    return track_level_rows(views, row_count, level, gap_threshold_ms);
  });
}

TrackLevelList build_track_levels_timed(ByteSpan bytes, const TrackPreparedLog& log, RegisteredTrackSource& source,
                                        TrackLevelClock clock) {
  // Typed views let all levels read the columns directly. When they can't be resolved, each level
  // is built from the packed bytes instead.
  if (const auto views = resolve_track_column_views(bytes, log)) {
    // The gap threshold is a measure of the log, shared by its simplified levels.
    return build_rotated_track_levels_timed(*views, log.row_count, track_level_gap_threshold(views->ts, log.row_count),
                                            source, clock);
  }
  return timed_levels(source, clock, [&](std::uint32_t level) {
    return track_level_rows_from_payload(bytes, log, level);
  });
}

// Logs that share the common buffer are skipped, so it is counted once. Buffers are measured by
// capacity, which is what they occupy, not by size.
std::uint64_t RegisteredTrackSource::heap_bytes() const {
  std::uint64_t total = packed_bytes ? packed_bytes->capacity() : 0;
  const Bytes* counted = packed_bytes.get();
  for (const TrackSourceLog& log : logs) {
    if (log.bytes && log.bytes.get() != counted) total += log.bytes->capacity();
    for (const TrackLevelRows& level : log.levels) total += level.heap_bytes();
  }
  return total;
}

// A source built from a session has no common buffer, so its length is the sum of the buffers of
// its logs.
std::uint64_t RegisteredTrackSource::packed_byte_length() const {
  if (packed_bytes) return packed_bytes->size();
  std::uint64_t total = 0;
  for (const TrackSourceLog& log : logs) total += log.bytes ? log.bytes->size() : 0;
  return total;
}

// Registers a source handed over as one packed buffer. A refused request leaves the store as it
// was, since the checks come before any change.
Result<void> prepare_track_source(TrackWindowStore& store, BrightwakeTrackPreparedSourceRequest request) {
  if (auto refused = check_request(request)) return fail(std::move(*refused));
  // On reuse the registered levels stay, and so do the geometry and the built logs.
  if (store.registered && reusable(*store.registered, request)) return {};
  const auto started = std::chrono::steady_clock::now();
  RegisteredTrackSource source;
  // The buffer moves into shared ownership once, and every log entry then holds a reference to it
  // instead of a copy.
  source.packed_bytes = std::make_shared<const Bytes>(std::move(request.packed_bytes));
  source.source_revision = request.source_revision;
  source.projection_revision = request.projection_revision;
  source.logs.reserve(request.logs.size());
  for (TrackPreparedLog& log : request.logs) {
    TrackSourceLog entry;
    entry.bytes = source.packed_bytes;
    entry.log = std::move(log);
    // The entry needs its bytes and its description before this call, which reads both.
    entry.levels = build_track_levels_timed(*entry.bytes, entry.log, source);
    source.logs.push_back(std::move(entry));
  }
  source.register_ms = since_ms(started);
  store.registered = std::move(source);
  // The geometry and the built logs are dropped with the source they were held beside, so that
  // they don't outlast it.
  store.geometry.reset();
  store.built_logs.reset();
  return {};
}

namespace {

// Logs packed before, by the key of what they were packed from.
using EarlierTrackLogs = std::map<std::string, TrackSourceLog, std::less<>>;

// A log "a" of 1200 rows at projection revision 7 gives "a:1200:7:" followed by the origin key. An
// edit that keeps all of these is caught by the comparison of the input buffers, not by this key.
std::string session_log_key(const ResidentSession& session, const ResidentLog& log) {
  return log.log_id + ":" + std::to_string(log.length) + ":" + std::to_string(log.revisions.projection_revision) + ":" +
         track_origin_key(session.common_origin);
}

// The session's source log by log. A log packed before from the same column buffers under the same
// projection and common origin is taken over as it is; the others are packed, and given their
// levels of detail when `with_levels`.
RegisteredTrackSource build_session_source(const ResidentSession& session, EarlierTrackLogs earlier, bool with_levels) {
  const auto started = std::chrono::steady_clock::now();
  RegisteredTrackSource source;
  source.source_revision = capped_track_revision(session.revisions.model_revision);
  source.projection_revision = capped_track_revision(session.revisions.projection_revision);
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    // A handle in the order that finds no log is passed over, so the source can hold fewer logs
    // than the order has handles.
    if (log == nullptr) continue;
    std::string log_key = session_log_key(session, *log);
    std::vector<TypedBuffer> inputs = track_prepared_log_inputs(*log);
    // The key and the input buffers must both match. The key alone would take over stale bytes
    // after a column was replaced at the same length.
    if (auto found = earlier.find(log_key); found != earlier.end() && found->second.inputs == inputs) {
      TrackSourceLog reused = std::move(found->second);
      // The log is moved out before the erase, which destroys the map entry. Erasing also keeps a
      // second handle with the same key from receiving the emptied log.
      earlier.erase(found);
      add_row_counts(source, reused.levels);
      source.logs.push_back(std::move(reused));
      continue;
    }
    // Each log gets a buffer of its own and packed_bytes stays null. That is what lets a later
    // source take over single logs without packing the others again.
    auto bytes = std::make_shared<Bytes>();
    TrackSourceLog entry;
    entry.log = append_track_prepared_log(*bytes, *log);
    entry.bytes = std::move(bytes);
    if (with_levels) entry.levels = build_track_levels_timed(*entry.bytes, entry.log, source);
    entry.key = std::move(log_key);
    entry.inputs = std::move(inputs);
    source.logs.push_back(std::move(entry));
  }
  source.register_ms = since_ms(started);
  return source;
}

}  // namespace

// Brings the registered source in line with the session, and reports whether it was kept or
// registered anew. An equal key ends the work before any log is looked at.
Result<TrackSourceRefresh, CoreError> refresh_track_prepared_source(ResidentTrackMemory& memory,
                                                                    ResidentSession& session) {
  auto key = build_track_prepared_source_key(session);
  if (!key) return fail(std::move(key).error());
  if (memory.prepared_source_key == key.value()) return TrackSourceRefresh::kept;
  // The lengths are checked before any log is moved out of the registered source, so a refusal
  // leaves that source whole.
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log != nullptr && log->length > kU32Max) {
      return fail(boxed_core_error_owned(kTrackRegistrationFailedCode,
                                   oversized_log_message(TrackPreparedLog{log->log_id, log->length, {}, {}})));
    }
  }
  EarlierTrackLogs earlier;
  if (memory.store.registered) {
    for (TrackSourceLog& log : memory.store.registered->logs) {
      // Logs registered through prepare_track_source carry no key. They can't be matched to a
      // session log and are left behind.
      if (!log.key.empty()) earlier.emplace(log.key, std::move(log));
    }
  }
  memory.store.registered = build_session_source(session, std::move(earlier), true);
  // The source has just been replaced, so the geometry and built logs held beside the former one
  // go too.
  memory.store.geometry.reset();
  memory.store.built_logs.reset();
  memory.prepared_source_key = std::move(key).value();
  // The scene's own copy is not the session's source any longer, or is the registered one now.
  memory.scene_source.reset();
  memory.scene_source_key.reset();
  return TrackSourceRefresh::registered;
}

// Gives the scene the registered source when that is current, else a copy of its own. The result
// points into memory, so it must not be used after the source it points to is replaced or reset.
Result<TrackSceneSourceInput, CoreError> track_scene_prepared_source(ResidentTrackMemory& memory,
                                                                     ResidentSession& session) {
  auto key = build_track_prepared_source_key(session);
  if (!key) return fail(std::move(key).error());
  if (memory.store.registered && memory.prepared_source_key == key.value()) {
    memory.scene_source.reset();
    memory.scene_source_key.reset();
    return TrackSceneSourceInput{std::move(key).value(), &*memory.store.registered};
  }
  if (!memory.scene_source || memory.scene_source_key != key.value()) {
    // Logs are taken over from the scene's last copy, else shared with the registered source; the
    // scene reads no levels of detail.
    EarlierTrackLogs earlier;
    // The scene's own logs go in first and are moved, since this copy is about to be replaced.
    if (memory.scene_source) {
      for (TrackSourceLog& log : memory.scene_source->logs) {
        if (!log.key.empty()) earlier.emplace(log.key, std::move(log));
      }
    }
    if (memory.store.registered) {
      for (const TrackSourceLog& log : memory.store.registered->logs) {
        // The registered source stays in use, so its logs are not moved: the entry shares the byte
        // buffer and leaves the levels empty. try_emplace keeps a log already taken from the
        // scene's copy.
        if (!log.key.empty()) earlier.try_emplace(log.key, TrackSourceLog{log.bytes, log.log, {}, log.key, log.inputs});
      }
    }
    memory.scene_source = build_session_source(session, std::move(earlier), false);
    // The key is copied here because the return statement below moves it out.
    memory.scene_source_key = key.value();
  }
  return TrackSceneSourceInput{std::move(key).value(), &*memory.scene_source};
}

}  // namespace bw::core
