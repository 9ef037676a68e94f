// The maneuver detail read: checks, then one counting pass over the source items and one lazy pass
// that copies only the page.
#include "brightwake/core/session/maneuver_detection/maneuver_detail_read.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/maneuver/maneuver_event_filter.h"
#include "brightwake/core/session/maneuver_detection/sailgp_mode_filter.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr std::string_view kRequestContract = "BrightwakeManeuverDetailReadRequest";
// A request limit of 0 selects this default, while larger limits are cut to the maximum below, so
// a page size is at least 1 and a non-empty remainder moves forward.
constexpr std::uint64_t kDefaultPageSize = 1000;
constexpr std::uint64_t kMaxPageSize = 10000;
constexpr std::string_view kIntervalKeys[] = {"type",         "eventTs",         "windowStartTs",
                                              "windowEndTs", "maneuverStartTs", "maneuverEndTs"};

// Intervals have no list of their own: a kind other than "diagnostics" reads "events". The result
// points into the log's maneuver data and is null when that data, the key or an array under it is
// absent, which the caller treats as an empty list.
const json::Array* source_items(const ResidentLog& log, std::string_view kind) {
  if (!log.maneuver_data) return nullptr;
  const json::Value* list = log.maneuver_data->find(kind == "diagnostics" ? "candidateDiagnostics" : "events");
  return list != nullptr && list->is_array() ? &list->as_array() : nullptr;
}

// Inserts every key of kIntervalKeys even when the item lacks it, using a default Value, so all
// interval rows share one shape.
json::Value project_interval(const json::Value& item) {
  json::Object o;
  for (std::string_view key : kIntervalKeys) {
    const json::Value* v = item.find(key);
    o.insert(std::string(key), v != nullptr ? *v : json::Value());
  }
  return json::Value(std::move(o));
}

}  // namespace

Result<json::Value, CoreError> read_maneuver_detail_v1(const ResidentSession& session,
                                                       const ManeuverDetailReadRequest& request) {
  const ResidentLog* log = session.log_for_handle(request.log_handle);
  if (log == nullptr) return fail(boxed_core_error("maneuver_detail_log", "Unknown maneuver log handle"));
  // A resident handle alone is not enough: identity and revision must match the log too, otherwise
  // an offset from an earlier page could be applied to a different list.
  if (request.contract_name != kRequestContract || request.contract_version != 1 ||
      request.resident_identity != log->resident_identity || request.maneuver_revision != log->maneuver_revision) {
    return fail(boxed_core_error("maneuver_detail_stale", "Maneuver detail read identity or revision is stale"));
  }
  const auto& from = request.from_ts_ms;
  const auto& to = request.to_ts_ms;
  // Finiteness is tested before order because comparisons with NaN are false and would let it
  // through. Equal bounds are accepted, and either bound may be left out.
  if ((from && !std::isfinite(*from)) || (to && !std::isfinite(*to)) || (from && to && *from > *to)) {
    return fail(boxed_core_error("maneuver_detail_range", "Maneuver detail time bounds must be finite and ordered"));
  }
  if (std::any_of(request.types.begin(), request.types.end(), [](const std::string& t) { return trim(t).empty(); })) {
    return fail(boxed_core_error("maneuver_detail_types", "Maneuver detail types must be non-empty"));
  }
  const std::string& kind = request.kind;
  if (kind != "events" && kind != "intervals" && kind != "diagnostics") {
    return fail(boxed_core_error("maneuver_detail_kind", "Unsupported maneuver detail kind"));
  }

  ManeuverEventFilter filter;
  filter.types.insert(request.types.begin(), request.types.end());
  filter.from_ms = from;
  filter.to_ms = to;
  filter.time_mode = kind == "intervals" ? "intervals" : "events";
  std::vector<const json::Value*> sources;
  if (const json::Array* items = source_items(*log, kind)) {
    // Only pointers into the log are gathered, so the log must stay unchanged until the page is
    // copied.
    sources.reserve(items->size());
    for (const json::Value& item : *items) sources.push_back(&item);
  }
  // Runs before the counting pass so that total and the offsets cover only intervals that survive
  // the mode filter.
  if (kind == "intervals") sources = filter_events_by_sailgp_mode(*log, sources, request.sail_gp_filter);
  std::uint64_t total = 0;
  for (const json::Value* item : sources) total += keep_maneuver_event(filter, *item) ? 1 : 0;
  // An offset past the end is clamped to total, which gives an empty page and no next offset
  // instead of an error.
  const std::uint64_t start = std::min(request.offset, total);
  const std::uint64_t size = request.limit == 0 ? kDefaultPageSize : std::min(request.limit, kMaxPageSize);
  json::Array page;
  if (start < total) {
    std::uint64_t passed = 0;
    for (const json::Value* item : sources) {
      if (page.size() >= size) break;
      if (!keep_maneuver_event(filter, *item)) continue;
      // Offsets count items that pass the filter, not source positions. With total 25, offset 20
      // and limit 10, twenty passing items are skipped and five copied; next is then 25, so
      // nextOffset carries no number.
      if (passed++ < start) continue;
      page.push_back(kind == "intervals" ? project_interval(*item) : *item);
    }
  }
  const std::uint64_t next = start + page.size();
  json::Object result;
  result.insert("contractName", json::Value("BrightwakeManeuverDetailReadResult"));
  result.insert("contractVersion", json::Value(std::uint64_t{1}));
  result.insert("logHandle", json::Value(request.log_handle));
  result.insert("residentIdentity", json::Value(log->resident_identity));
  result.insert("maneuverRevision", json::Value(log->maneuver_revision));
  result.insert("kind", json::Value(kind));
  result.insert("total", json::Value(total));
  result.insert("nextOffset", next < total ? json::Value(next) : json::Value());
  result.insert("items", json::Value(std::move(page)));
  result.insert("diagnostics", json::Value(json::Array{}));
  return json::Value(std::move(result));
}

}  // namespace bw::core
