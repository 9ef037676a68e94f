// Rounding candidates: leg changes from upwind to downwind (windward mark) or back (leeward mark),
// possibly across offset legs.
#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_rounding.h"
#include "brightwake/core/selection/selection_utilities.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Scans each log's leg column for changes that count as mark roundings and describes each as a
// candidate with its rows, legs, race and kind. candidates_of_log works on one log, and
// find_rounding_candidates joins the logs and can narrow the list to one requested event. Leg
// numbers are rounded before any comparison, on the log side and on the event side, so the exact
// equality tests hold. This word stands for the race when a row and its log give no number, and as
// an event's race it matches every race.
constexpr std::string_view kAllRaces = "all";

// The row's own race number wins over the log's metadata, since one log can span several races.
std::string race_id_at(const RaceKeyReader& race, const ResidentLog& log, std::uint64_t row) {
  if (const std::optional<double> n = race.at(row)) return number_text(*n);
  if (log.metadata.race_number) return std::to_string(*log.metadata.race_number);
  return std::string(kAllRaces);
}

void candidates_of_log(const ResolvedSelectionLog& resolved, const LegTypeLabelMap& labels,
                       std::vector<SelectionRoundingCandidate>& out) {
  const ResidentLog& log = *resolved.log;
  const std::uint64_t n = log.length;
  // A change needs two rows; this also keeps the row arithmetic below in range.
  if (n < 2) return;
  const SelectionValueReader leg_reader(log, resolved.request_log->active_leg_key, "leg");
  std::vector<double> legs(n, kNan);
  for (std::uint64_t r = 0; r < n; ++r) {
    if (auto v = leg_reader.at(r)) legs[r] = round_half_away(*v);
  }
  const LegKindReader kinds(log, resolved.request_log->active_leg_kind_key, labels);
  const RaceKeyReader race(log);
  const auto changes = [&](std::uint64_t a, std::uint64_t b) {
    // Unreadable legs stay NaN and never form a change, so the legs 1, NaN, 2 give no candidate.
    return !std::isnan(legs[a]) && !std::isnan(legs[b]) && legs[a] != legs[b];
  };
  for (std::uint64_t o = 1; o < n; ++o) {
    if (!changes(o - 1, o)) continue;
    const double prev = legs[o - 1], cur = legs[o];
    const std::optional<std::string_view> kind_prev = kinds.at(o - 1, prev);
    const std::optional<std::string_view> kind_cur = kinds.at(o, cur);
    // Without a known kind on both sides the direction cannot be told, so the change is dropped.
    if (!kind_prev || !kind_cur) continue;
    SelectionRoundingCandidate c;
    c.handle = resolved.handle;
    c.change_row = o;
    c.rounding_row = o;
    c.from_leg = prev;
    c.to_leg = cur;
    if (*kind_prev == "downwind" && *kind_cur == "upwind") {
      c.kind = "leeward";
    } else if (*kind_prev == "upwind" && *kind_cur == "downwind") {
      c.kind = "windward";
    } else if (*kind_cur == "offset" && (*kind_prev == "upwind" || *kind_prev == "downwind")) {
      c.offset_legs = {cur};
      // Looks ahead for the leg that ends the offset. Legs 1, 1, 2, 2, 3 of kinds upwind, offset,
      // downwind give change_row 2, rounding_row 4, from_leg 1, to_leg 3 and offset_legs {2}.
      for (std::uint64_t i = o; i + 1 < n; ++i) {
        if (!changes(i, i + 1)) continue;
        const double b = legs[i + 1];
        const std::optional<std::string_view> kind = kinds.at(i + 1, b);
        // An unknown kind ends the search with kind still empty, so the candidate is discarded
        // below.
        if (!kind) break;
        if (*kind == "offset") {
          if (std::find(c.offset_legs.begin(), c.offset_legs.end(), b) == c.offset_legs.end()) c.offset_legs.push_back(b);
          continue;
        }
        if (*kind_prev == "downwind" && *kind == "upwind") c.kind = "leeward";
        if (*kind_prev == "upwind" && *kind == "downwind") c.kind = "windward";
        c.to_leg = b;
        c.rounding_row = i + 1;
        break;
      }
    }
    // Also drops a boat that leaves an offset leg for the kind it came from, such as upwind,
    // offset, upwind.
    if (c.kind.empty()) continue;
    c.race_id = race_id_at(race, log, c.rounding_row);
    // The log is not part of the key, so the same rounding by several boats shares one key, for
    // example "1|1>3|windward".
    c.transition_key = c.race_id + "|" + number_text(c.from_leg) + ">" + number_text(c.to_leg) + "|" + c.kind;
    out.push_back(std::move(c));
  }
}

}  // namespace

LegTypeLabelMap leg_type_label_map(const SelectionRequest& request) {
  LegTypeLabelMap labels;
  for (const SelectionLegTypeLabel& l : request.leg_type_labels) labels[l.value] = to_lower(l.label);
  return labels;
}

bool matches_rounding_event(const SelectionRoundingCandidate& candidate, const SelectionRoundingEventRef& event) {
  const double f = round_half_away(event.from_leg), t = round_half_away(event.to_leg);
  // The second form accepts an event whose two legs are equal: 2 to 2 matches the candidate from 1
  // to 3 that crossed offset leg 2.
  const bool legs = (f == candidate.from_leg && t == candidate.to_leg) ||
                    (f == t && std::find(candidate.offset_legs.begin(), candidate.offset_legs.end(), f) !=
                                   candidate.offset_legs.end());
  const std::string_view race = trim(event.race_id);
  const bool race_matches = race == kAllRaces || leg_texts_match(race, std::nullopt, candidate.race_id);
  return legs && race_matches && ascii_lower(trim(event.kind)) == candidate.kind;
}

std::vector<SelectionRoundingCandidate> find_rounding_candidates(const SelectionRequest& request,
                                                        const SelectionFilterSettings& settings,
                                                        const std::vector<ResolvedSelectionLog>& logs) {
  const LegTypeLabelMap labels = leg_type_label_map(request);
  std::vector<SelectionRoundingCandidate> out;
  for (const ResolvedSelectionLog& log : logs) candidates_of_log(log, labels, out);
  const std::optional<SelectionRoundingEventRef>& event = request.options.exact_rounding_event;
  if (settings.roundings != "only" || !event) return out;
  std::erase_if(out, [&](const SelectionRoundingCandidate& c) { return !matches_rounding_event(c, *event); });
  // An exact event must lead to a single transition. Several boats with one key are kept, but
  // matches with different keys, possible when the event's race is "all", are ambiguous and empty
  // the list.
  const bool one_key = !out.empty() && std::all_of(out.begin(), out.end(), [&](const SelectionRoundingCandidate& c) {
    return c.transition_key == out.front().transition_key;
  });
  if (!one_key) out.clear();
  return out;
}

}  // namespace bw::core
