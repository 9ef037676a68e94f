// The session's track store: the registered prepared source with the levels of detail of every log,
// computed once per registration and reused by every later payload, and the Track memory the host
// keeps with it (the key the registered source was built under).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_levels.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/core/windows/track/geometry/track_prepared_source.h"

namespace bw::core {

// One registered log: its columns (references into `bytes`) and its five levels.
struct TrackSourceLog {
  std::shared_ptr<const Bytes> bytes;
  TrackPreparedLog log;
  TrackLevelList levels;
  // Built from the session: the log's id, rows, projection and origin, and the column buffers it
  // was packed from (held, so their addresses stay theirs). A later refresh that finds the same
  // reuses the log as it is, whatever else changed in the session.
  std::string key;
  std::vector<TypedBuffer> inputs;
};

struct RegisteredTrackSource {
  std::vector<TrackSourceLog> logs;
  std::array<double, kTrackLevelCount> level_timings_ms{};
  std::array<std::uint64_t, kTrackLevelCount> level_row_counts{};
  std::uint64_t source_revision = 0;
  std::uint64_t projection_revision = 0;
  double register_ms = 0;
  // The request's packed bytes when the source came from a request; none when built log by log.
  std::shared_ptr<const Bytes> packed_bytes;

  // Bytes held for the source: its columns and its listed level rows.
  std::uint64_t heap_bytes() const;
  // Length of its packed columns: the request's bytes, else every log's own.
  std::uint64_t packed_byte_length() const;
};

struct TrackPreparedGeometry;

// What a written byte list holds beyond its places: `shape` names the drawn logs' level-0 columns
// (points, angles, values and bounds tree), `colour` their colour columns and the simplified levels
// as well, and `log_offsets` where each drawn log's columns begin. A log that begins at the same
// place in a list written under the same `shape` keeps those bytes valid for the next payload of
// that shape; 0 names nothing.
struct TrackPackedLayout {
  std::uint64_t shape = 0;
  std::uint64_t colour = 0;
  std::vector<std::uint64_t> log_offsets;
};

// Per-log builds of the last payload (the payload's own).
struct TrackBuiltLogs;

// `TrackWindowStore`: empty when a session is created.
struct TrackWindowStore {
  std::optional<RegisteredTrackSource> registered;
  // The last geometry prepared from the registered source; a registration drops it.
  std::shared_ptr<const TrackPreparedGeometry> geometry;
  // Geometry requests of a lower generation are superseded.
  std::uint64_t cancel_before = 0;
  // A sent payload's byte list handed back, whose storage the next payload reuses.
  Bytes spare_packed;
  // The last payload's per-log tracks and colours, read again by a payload of the same geometry
  // and context; numbered from `built_count`.
  std::shared_ptr<TrackBuiltLogs> built_logs;
  std::uint64_t built_count = 0;
};

// A monotonic clock in milliseconds from an arbitrary start; tests hand in one of their own.
using TrackLevelClock = double (*)();
double track_monotonic_ms();

// Levels 0 to 4 of one log, in ascending order, each built and timed on its own: its elapsed time
// and kept points are added to `source`'s statistics at min(level, 4). A log whose columns do not
// resolve keeps every row at level 0 and none above it.
TrackLevelList build_track_levels_timed(ByteSpan bytes, const TrackPreparedLog& log, RegisteredTrackSource& source,
                                        TrackLevelClock clock = track_monotonic_ms);

// The same for a log whose columns resolve, with the log's gap threshold computed once by the caller.
TrackLevelList build_rotated_track_levels_timed(const TrackColumnViews& views, std::uint64_t row_count,
                                                double gap_threshold_ms, RegisteredTrackSource& source,
                                                TrackLevelClock clock = track_monotonic_ms);

// Registers the request's source (checks first; the store is untouched on failure). A request
// equal to the registered source in its descriptors and referenced bytes is reused as it is.
Result<void> prepare_track_source(TrackWindowStore& store, BrightwakeTrackPreparedSourceRequest request);

struct TrackContextCache;

// The Track memory of a resident session: its store, the key of the registered source, and the
// session context of the last payload with what it was built from.
struct ResidentTrackMemory {
  TrackWindowStore store;
  std::optional<std::string> prepared_source_key;
  std::shared_ptr<TrackContextCache> context;
  // The last scene source's bytes as sent: the next one writes over them once no reply holds them,
  // so its pages are not faulted in afresh.
  std::shared_ptr<Bytes> scene_bytes;
  // The same for the last payload's envelope, and what its byte list holds.
  std::shared_ptr<Bytes> payload_bytes;
  TrackPackedLayout payload_written;
  // Numbers the kept context's builds.
  std::uint64_t context_builds = 0;
  // The scene source's own copy of the session's source, while the registered one is not built
  // from the session as it is now, and the key it was built under; no payload reads them.
  std::optional<RegisteredTrackSource> scene_source;
  std::optional<std::string> scene_source_key;
};

enum class TrackSourceRefresh : std::uint8_t { kept, registered };

// Registers the session's current source unless the remembered key still matches. Logs packed from
// the same column buffers under the same projection and common origin keep their columns and
// levels; only the others are packed and simplified again. A failure keeps the old key and source.
Result<TrackSourceRefresh, CoreError> refresh_track_prepared_source(ResidentTrackMemory& memory,
                                                                    ResidentSession& session);

// The source a scene source is built from: the one the session would build now, with its key.
struct TrackSceneSourceInput {
  std::string key;
  const RegisteredTrackSource* source = nullptr;  // held by the memory
};

// The session's source for a scene, as if built afresh, without registering it: the store, its
// registered source and the remembered key are left as they are. The registered source serves when
// it was built under the session's key now; otherwise the memory's scene copy, built again when its
// key changes (its logs share the bytes of logs packed before from the same buffers).
Result<TrackSceneSourceInput, CoreError> track_scene_prepared_source(ResidentTrackMemory& memory,
                                                                     ResidentSession& session);

}  // namespace bw::core
