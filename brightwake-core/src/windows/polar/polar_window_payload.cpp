// The polar window payload: usable rows of each visible boat, thinned by log time, cut at low
// speed, with target dots from the boat's performance polar, in the display unit.
#include "brightwake/core/windows/polar/polar_window_payload.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/polar/polar_target.h"
#include "brightwake/core/session/list_orderings.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/graph/graph_metric_samples.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// The thinning spacing is this share of the cadence's period, so a steady log keeps every period.
constexpr double kCadenceSpacingShare = 0.9;
// Keeps the spacing from shrinking below a millisecond at very high cadences: 1000 Hz would
// otherwise ask for 0.9 ms.
constexpr double kMinSpacingMs = 1.0;
// True wind speed in km/h of the target dots: the SailGP import's channel, then the older name.
constexpr std::string_view kTargetTwsKey = "tws_sgp_km_h_1";
constexpr std::string_view kTargetTwsSecondKey = "tws_sgp_kph";

// Angle in (-180, 180].
double polar_angle(double degrees) {
  // The remainder keeps the sign of the input and lies strictly between -360 and 360, so one
  // correction is enough. 270 becomes -90, and -180 becomes 180.
  double a = std::fmod(degrees, 360.0);
  if (a > 180.0) a -= 360.0;
  if (a <= -180.0) a += 360.0;
  return a;
}

// Pointers to a log's columns, not owned, and null where a column was not found or is not needed.
// The default source uses cog and atw, other sources use the source column, and tws is looked up
// just when target dots are wanted.
struct PolarColumns {
  const ResidentColumn* ts = nullptr;
  const ResidentColumn* sog = nullptr;
  const ResidentColumn* cog = nullptr;
  const ResidentColumn* atw = nullptr;
  const ResidentColumn* source = nullptr;
  const ResidentColumn* tws = nullptr;
};

// One block of an optional column; an absent column gives an empty block.
std::span<const double> read_block(const ResidentColumn* c, std::uint64_t first, std::uint64_t last,
                                   std::vector<double>& scratch) {
  // The result may point into the scratch vector, so each column needs a scratch of its own that
  // stays unchanged while the block is in use.
  if (c == nullptr) return {};
  return column_rows_view(*c, first, last, scratch);
}

// A view may hold infinities where a copied block holds NaN: every reader takes finite values only.
double block_value(std::span<const double> block, std::size_t i) {
  // An absent column has an empty block, so its value reads as NaN for every row and needs no
  // separate test in the row loop.
  return i < block.size() ? block[i] : std::numeric_limits<double>::quiet_NaN();
}

// A log draws when it has times, speeds and the angle source's column.
bool polar_columns_usable(const PolarColumns& c, const PolarAngleSource& source) {
  // The default source passes without cog or atw. A log with neither is read but gives no samples,
  // because its angles are all NaN.
  return c.ts != nullptr && c.sog != nullptr && (source.kind == PolarAngleSourceKind::default_source || c.source != nullptr);
}

// The usable rows of one log, thinned by log time, into the boat's samples; the fastest speed kept
// goes to `top_speed`.
void read_polar_rows(const PolarColumns& c, std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges,
                     PolarAngleSourceKind kind, double wind_angle_deg, double spacing, PolarBoat& boat,
                     double& top_speed) {
  // One buffer per column, kept outside the loops so that later blocks can reuse the memory.
  std::vector<double> ts_rows, sog_rows, a_rows, b_rows, tws_rows;
  // Carried across blocks and ranges, so thinning does not start afresh at a border between them.
  std::optional<double> last_kept;
  // Room for every selected row up front: the list never moves, and pages no sample reaches stay
  // untouched, so thinning by the cadence costs no memory.
  std::uint64_t selected_rows = 0;
  // An empty or reversed range adds nothing; the test also keeps the unsigned subtraction from
  // wrapping.
  for (const auto& [start, end] : ranges) selected_rows += end > start ? end - start : 0;
  boat.samples.reserve(selected_rows);
  for (const auto& [start, end] : ranges) {
    // Reading in blocks bounds the scratch memory however long the range is. A reversed range
    // never enters the loop.
    for (std::uint64_t first = start; first < end; first += kGraphRowBlock) {
      const std::uint64_t last = std::min(end, first + kGraphRowBlock);
      const std::span<const double> ts_block = read_block(c.ts, first, last, ts_rows);
      const std::span<const double> sog_block = read_block(c.sog, first, last, sog_rows);
      // The first angle block is the chosen source, or cog for the default source, where no source
      // column is set.
      const std::span<const double> a_block = read_block(c.source != nullptr ? c.source : c.cog, first, last, a_rows);
      const std::span<const double> b_block = read_block(c.atw, first, last, b_rows);
      const std::span<const double> tws_block = read_block(c.tws, first, last, tws_rows);
      for (std::size_t i = 0; i < last - first; ++i) {
        const double t = ts_block[i], sog = sog_block[i];
        double angle = block_value(a_block, i);
        if (kind == PolarAngleSourceKind::default_source) {
          // A course of 100 with the wind at 60 gives 40. Where the course is missing, the atw
          // value is used as it is, with no wind angle taken off.
          angle = std::isfinite(angle) ? angle - wind_angle_deg : block_value(b_block, i);
        } else if (kind == PolarAngleSourceKind::heading) {
          // A metric source matches neither branch, so its value passes through unchanged.
          angle -= wind_angle_deg;
        }
        if (!std::isfinite(angle) || !std::isfinite(t) || !std::isfinite(sog) || sog < 0) continue;
        // Counted after the validity test but before thinning, so the difference between source
        // points and used points is what thinning alone removed.
        ++boat.entry.source_point_count;
        // At 10 Hz the spacing is 90 ms: rows 100 ms apart all stay, and of rows 50 ms apart every
        // second one stays. A time that jumps backwards gives a negative difference, so the row is
        // kept and the spacing restarts from it.
        if (spacing > 0 && last_kept && t - *last_kept >= 0 && t - *last_kept < spacing) continue;
        last_kept = t;
        // Written field by field in place: a sample built aside and copied in stalls on reading
        // back its halves as they are still being stored.
        PolarKeptSample& s = boat.samples.emplace_back();
        s.ts = t;
        // Folded in double after the wind angle is taken off, since that subtraction can leave the
        // range.
        s.angle = static_cast<float>(polar_angle(angle));
        s.speed = static_cast<float>(sog);
        // A row without a finite wind speed is still drawn. Its wind stays unset, and the target
        // pass later counts it as skipped.
        if (const double tws = block_value(tws_block, i); std::isfinite(tws)) s.tws_kmh = tws;
        top_speed = std::max(top_speed, sog);
      }
    }
  }
}

// Decides whether a column key names a true wind angle. Removing underscores lets true_wind_angle
// match, and the last test takes the three words in any order, as in wind_angle_true. The caller
// passes a normalized key.
bool is_metric_angle_key(std::string_view key) {
  std::string compact(key);
  std::erase(compact, '_');
  return key.find("twa") != std::string_view::npos || compact.find("truewindangle") != std::string::npos ||
         (key.find("true") != std::string_view::npos && key.find("wind") != std::string_view::npos &&
          key.find("angle") != std::string_view::npos);
}

}  // namespace

const json::RecordSpec& PolarAngleSourceOption::json_record() {
  using R = PolarAngleSourceOption;
  static const json::RecordSpec record_spec("PolarAngleSourceOption", {
                                                                          field("id", &R::id),
                                                                          field("label", &R::label),
                                                                      });
  return record_spec;
}

const json::RecordSpec& PolarWindowPayload::json_record() {
  using R = PolarWindowPayload;
  // The shared answer fields are split into a head and a tail around the polar ones, so a field
  // moved between those two lists also moves in the record.
  static const json::RecordSpec record_spec(
      "PolarWindowPayload",
      {
          json::embed<R, WindowAnswer>().only(kWindowAnswerHead),
          field("angleSource", &R::angle_source),
          field("displayMode", &R::display_mode),
          field("availableAngleSources", &R::available_angle_sources),
          field("windAngleDeg", &R::wind_angle_deg),
          field("speedUnits", &R::speed_units),
          field("speedScale", &R::speed_scale),
          field("windPreviewRotationPerDegree", &R::wind_preview_rotation_per_degree),
          field("topScaleKn", &R::top_scale_kn),
          field("ringStepKn", &R::ring_step_kn),
          field("ringValuesKn", &R::ring_values_kn),
          field("lowSpeedCutoffPercent", &R::low_speed_cutoff_percent),
          field("lowSpeedCutoffKn", &R::low_speed_cutoff_kn),
          field("skippedLowSpeedPoints", &R::skipped_low_speed_points),
          field("renderCadenceHz", &R::render_cadence_hz),
          field("renderCadenceSourcePoints", &R::render_cadence_source_points),
          field("renderCadenceUsedPoints", &R::render_cadence_used_points),
          field("renderCadenceSkippedPoints", &R::render_cadence_skipped_points),
          field("renderSampleStep", &R::render_sample_step),
          field("packedKind", &R::packed_kind),
          field("packedOffsetUnit", &R::packed_offset_unit),
          field("packedPointStrideBytes", &R::packed_point_stride_bytes),
          field("packedScalarStrideBytes", &R::packed_scalar_stride_bytes),
          field("packedByteLength", &R::packed_byte_length),
          field("heatmap", &R::heatmap),
          field("targetDotsRequested", &R::target_dots_requested),
          field("targetDotsEffective", &R::target_dots_effective),
          field("targetEligibleLogCount", &R::target_eligible_log_count),
          field("targetPointCount", &R::target_point_count),
          field("skippedTargetPolarPoints", &R::skipped_target_polar_points),
          field("skippedTargetTwsPoints", &R::skipped_target_tws_points),
          field("skippedTargetSpeedPoints", &R::skipped_target_speed_points),
          field("targetCatalogFileNames", &R::target_catalog_file_names),
          field("series", &R::series),
          json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
      });
  return record_spec;
}

// Turns a source id into its label: metric:twa_deg gives "TWA (twa_deg)" and heading:hdg_mag gives
// "HDG (hdg_mag)". The numbers 7 and 8 are the prefix lengths and must change with the prefixes.
// An id without a known prefix is labelled as a heading.
std::string polar_angle_source_label(std::string_view id) {
  if (id == "atw") return "ATW";
  if (id.starts_with("metric:")) {
    const std::string_view key = id.substr(7);
    return std::string(key.find("twa") != std::string_view::npos ? "TWA" : "True wind angle") + " (" +
           std::string(key) + ")";
  }
  const std::string_view key = id.starts_with("heading:") ? id.substr(8) : id;
  const bool hdg = key.find("hdg") != std::string_view::npos && key.find("heading") == std::string_view::npos;
  return std::string(hdg ? "HDG" : "Heading") + " (" + std::string(key) + ")";
}

std::vector<PolarAngleSourceOption> collect_polar_angle_sources(const ResidentSession& session,
                                                                std::span<const std::string> hidden_log_ids) {
  // The set merges keys that several logs share. The atw entry is there from the start, so the
  // list is never empty, even with no visible log.
  std::set<std::string> ids = {"atw"};
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr || std::find(hidden_log_ids.begin(), hidden_log_ids.end(), log->log_id) != hidden_log_ids.end()) {
      continue;
    }
    for (const ResidentColumn& c : log->columns) {
      if (c.kind != ColumnKind::value && c.kind != ColumnKind::derived) continue;
      const std::string key = normalize_value_key(c.key);
      if (key.empty()) continue;
      // The wind angle test goes first, so a key that would match both kinds is listed once, as a
      // metric.
      if (is_metric_angle_key(key)) ids.insert("metric:" + key);
      else if (key.find("heading") != std::string::npos || key.find("hdg") != std::string::npos) ids.insert("heading:" + key);
    }
  }
  std::vector<PolarAngleSourceOption> out;
  for (const std::string& id : ids) out.push_back({id, polar_angle_source_label(id)});
  // The set's own order is by id text alone; the final order also takes the label into account.
  std::sort(out.begin(), out.end(), [&](const PolarAngleSourceOption& a, const PolarAngleSourceOption& b) {
    return polar_metric_before(a.id, a.label, b.id, b.label);
  });
  return out;
}

Result<PolarWindowPayload, CoreError> build_polar_window_payload(ResidentSession& session,
                                                                 const PolarWindowRequest& request,
                                                                 Executor& executor) {
  // Nothing is loaded or computed for a request with diagnostics; they are returned as the error.
  PolarRequestCheck check = validate_polar_window_request(request);
  if (!check.diagnostics.empty()) return fail(std::move(check.diagnostics));
  const PolarAngleSource& source = check.angle_source;
  // Columns are hydrated before any is looked up below. A source other than the default adds its
  // own key, so a new column read in this function has to join the list too.
  std::vector<std::string> hydrated = {"sog", "cog", "atw", std::string(kTargetTwsKey), std::string(kTargetTwsSecondKey)};
  if (source.kind != PolarAngleSourceKind::default_source) hydrated.push_back(source.key);
  if (auto loaded = hydrate_window_columns(session, hydrated); !loaded) return fail(std::move(loaded).error());

  const FleetRoleScope& scope = request.fleet_role_scope;
  std::vector<std::string> hidden;
  for (const FleetRoleAssignment& a : scope.assignments) {
    if (a.role == FleetRole::hidden) hidden.push_back(a.log_id);
  }
  const std::vector<WindowLog> logs = visible_window_logs(session, scope);
  const bool dots = check.display_mode == "dots";
  // The heatmap modes take no target dots, even when the request asks for them. The payload
  // reports the request and the effect separately.
  const bool want_targets = request.target_dots_enabled && dots;

  PolarWindowPayload p;
  const WindowRevisions revisions = window_revisions(session, scope);
  p.model_revision = revisions.model_revision;
  p.selection_revision = revisions.selection_revision;
  p.fleet_role_revision = revisions.fleet_role_revision;
  p.angle_source = polar_angle_source_id(source);
  p.display_mode = check.display_mode;
  p.wind_angle_deg = request.wind_angle_deg;
  // The row pass subtracts the wind angle from courses and headings, so one more degree of wind
  // turns them by minus one. A metric angle does not depend on it and stays still.
  p.wind_preview_rotation_per_degree = source.kind == PolarAngleSourceKind::metric ? 0.0 : -1.0;
  p.low_speed_cutoff_percent = check.low_speed_cutoff_percent;
  p.render_cadence_hz = check.render_cadence_hz;
  p.target_dots_requested = request.target_dots_enabled;
  // Counts visible logs before their rows are read, so a log that later gives no series is still
  // included.
  for (const WindowLog& l : logs) p.target_eligible_log_count += l.log->metadata.is_sail_gp_csv ? 1 : 0;
  // 5 Hz gives 180 ms. A cadence of zero gives a spacing of zero, which read_polar_rows takes as
  // no thinning.
  const double spacing = check.render_cadence_hz > 0
                             ? std::max(kMinSpacingMs, kCadenceSpacingShare * 1000.0 / check.render_cadence_hz)
                             : 0.0;

  // Each log's columns and selected rows in order; its row pass on a part of the executor.
  struct LogRows {
    PolarColumns columns;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    PolarBoat boat;
    double top_speed = 0;
  };
  // One slot per visible log at the same index as in logs, sized once so that the row passes can
  // fill their own slots without moving the others.
  std::vector<LogRows> reads(logs.size());
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const ResidentLog& log = *logs[i].log;
    PolarColumns& c = reads[i].columns;
    c.ts = resolve_value_column(log, "ts", std::nullopt);
    c.sog = resolve_value_column(log, "sog", std::nullopt);
    if (source.kind == PolarAngleSourceKind::default_source) {
      c.cog = resolve_value_column(log, "cog", std::nullopt);
      c.atw = resolve_value_column(log, "atw", std::nullopt);
    } else {
      c.source = resolve_value_column(log, source.key, std::nullopt);
    }
    if (want_targets) c.tws = resolve_value_column(log, kTargetTwsSecondKey, kTargetTwsKey);
    if (!polar_columns_usable(c, source)) continue;
    // Ranges are taken from the session in this sequential loop. The row passes then work from the
    // stored columns and ranges and do not call on the session.
    reads[i].ranges = selected_row_ranges(session, log.handle, log.length);
  }
  // Each item touches its own slot, including its own top speed, so no total is shared between
  // items. The loop below reads the slots and needs all of them finished.
  run_window_items(executor, reads.size(), [&](std::size_t i) {
    LogRows& read = reads[i];
    if (!polar_columns_usable(read.columns, source)) return;
    read_polar_rows(read.columns, read.ranges, source.kind, request.wind_angle_deg, spacing, read.boat, read.top_speed);
  });

  // Boats and targets are pushed together, so the same index means the same boat in both. It is
  // not the index in logs, since logs without samples are left out.
  std::vector<PolarBoat> boats;
  std::vector<std::optional<PerformancePolarTarget>> targets;
  double top_speed = 0;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const WindowLog& l = logs[i];
    const ResidentLog& log = *l.log;
    if (!polar_columns_usable(reads[i].columns, source)) continue;
    PolarBoat& boat = reads[i].boat;
    top_speed = std::max(top_speed, reads[i].top_speed);
    p.render_cadence_source_points += boat.entry.source_point_count;
    // The first usable row is always kept, so an empty list means the log had no usable row. Such
    // a log gets no series.
    if (boat.samples.empty()) continue;
    p.render_cadence_used_points += boat.samples.size();

    std::optional<PerformancePolarTarget> target;
    const std::string_view not_loaded = log.metadata.is_sail_gp_csv ? "missing" : "not_sailgp";
    PolarSeries& entry = boat.entry;
    // This status stays when targets are not wanted or no polar is found; the load below replaces
    // it with failed or loaded.
    entry.target_status = std::string(not_loaded);
    if (want_targets) {
      // Three outcomes: an error becomes a warning and the boat is still drawn, an empty result
      // leaves the status as set, and a found polar fills the target fields.
      auto loaded = load_performance_polar_target(log.metadata, request.target_fallback_file_name);
      if (!loaded) {
        entry.target_status = "failed";
        p.diagnostics.push_back(
            core_warning_with_detail("polar_target_load_failed", log.log_id + ": " + std::move(loaded).error()));
      } else if (*loaded) {
        target = std::move(**loaded);
        entry.target_status = "loaded";
        entry.target_file_name = target->file_name;
        entry.target_match_kind = target->source;
        entry.target_fallback = target->fallback;
      }
    }
    entry.log_id = log.log_id;
    entry.log_handle = l.handle;
    entry.title = trimmed_or_default(log.metadata.log_name, "Unnamed");
    entry.team_name = display_name_or_unnamed(log.metadata.team_name);
    entry.boat_number = log.metadata.boat_number;
    entry.fleet_role = l.role;
    entry.fleet_role_order = fleet_role_order_index(scope, log.log_id);
    // The boat, with its samples, is moved out of its slot, and entry refers into it, so neither
    // may be read after this line.
    boats.push_back(std::move(boat));
    targets.push_back(std::move(target));
  }
  p.render_cadence_skipped_points = p.render_cadence_source_points > p.render_cadence_used_points
                                        ? p.render_cadence_source_points - p.render_cadence_used_points
                                        : 0;

  // A share of the fastest kept speed over all boats: 40 knots at 10 percent cuts at 4. It is
  // fixed before target dots can raise top_speed, so they do not shift it. Zero keeps every
  // sample, as negative speeds were dropped earlier.
  const double cutoff =
      top_speed > 0 && check.low_speed_cutoff_percent > 0 ? top_speed * check.low_speed_cutoff_percent / 100.0 : 0.0;
  std::uint64_t eligible = 0;
  for (const PolarBoat& b : boats) {
    for (const PolarKeptSample& s : b.samples) eligible += s.speed >= cutoff ? 1 : 0;
  }
  p.skipped_low_speed_points = p.render_cadence_used_points - eligible;

  // When no visible log is a SailGP import, the target pass does not run and the three skip counts
  // are left as they are.
  p.target_dots_effective = want_targets && p.target_eligible_log_count > 0;
  if (p.target_dots_effective) {
    for (std::size_t i = 0; i < boats.size(); ++i) {
      for (const PolarKeptSample& s : boats[i].samples) {
        if (s.speed < cutoff) continue;
        // Each eligible sample adds to exactly one count: no polar, no wind speed, no usable
        // target speed, or a target dot. The order matters, since a sample lacking both polar and
        // wind counts under the polar.
        if (!targets[i]) {
          ++p.skipped_target_polar_points;
        } else if (!s.tws_kmh) {
          ++p.skipped_target_tws_points;
        } else if (const std::optional<double> kn = polar_target_speed_kn(targets[i]->table, std::fabs(s.angle), *s.tws_kmh);
                   !kn || !std::isfinite(*kn) || *kn < 0) {
          ++p.skipped_target_speed_points;
        } else {
          // The table is asked with the absolute angle, but the dot keeps the sign and so lies on
          // the same side as its sample.
          boats[i].target_dots.push_back({s.angle, static_cast<float>(*kn)});
          // Targets may be faster than the boats, and the ring scale has to hold them too.
          top_speed = std::max(top_speed, *kn);
          ++p.target_point_count;
        }
      }
    }
  }

  const WindowSpeedUnit unit = window_speed_unit(check.speed_unit);
  // A unit with no factor from knots leaves the speeds as they are.
  p.speed_scale = speed_unit_factor("kn", unit.unit).value_or(1.0);
  p.speed_units = std::string(unit.label);
  // Conversion comes after the target lookup, which works in knots. Samples, target dots, ring
  // scale and cut-off must all be scaled by the same factor, because the packing compares and
  // divides them directly.
  if (p.speed_scale != 1.0) {
    for (PolarBoat& b : boats) {
      for (PolarKeptSample& s : b.samples) s.speed = static_cast<float>(s.speed * p.speed_scale);
      for (PolarTargetDot& d : b.target_dots) d.speed = static_cast<float>(d.speed * p.speed_scale);
    }
  }
  // From here on the speeds are in the display unit, including those stored in members whose names
  // end in kn.
  const PolarRingScale rings = polar_ring_scale(top_speed * p.speed_scale);
  p.ring_step_kn = rings.step;
  p.top_scale_kn = rings.top;
  p.ring_values_kn = rings.values;
  p.low_speed_cutoff_kn = cutoff * p.speed_scale;
  // The cut-off compares the converted speeds as the packing sees them.
  PolarPacked packed = build_polar_packed_series(boats, check.display_mode, check.max_points,
                                                 eligible + p.target_point_count, p.low_speed_cutoff_kn, p.top_scale_kn,
                                                 executor);
  p.heatmap = packed.heatmap;
  p.packed_kind = std::move(packed.packed_kind);
  p.packed_offset_unit = std::move(packed.packed_offset_unit);
  p.packed_point_stride_bytes = packed.packed_point_stride_bytes;
  p.render_sample_step = packed.render_sample_step;
  p.series = std::move(packed.series);
  p.packed = std::move(packed.packed);
  // Read from the payload's own buffer, since the packed result has just been moved from.
  p.packed_byte_length = p.packed.size();

  // If the catalog cannot be had, the name list stays empty and the payload is still returned.
  if (auto catalog = polar_target_catalog()) {
    for (const PolarCatalogEntry& e : *catalog) p.target_catalog_file_names.push_back(e.file_name);
  }
  p.available_angle_sources = collect_polar_angle_sources(session, hidden);
  return p;
}

}  // namespace bw::core
