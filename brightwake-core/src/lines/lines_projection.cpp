// The Lines projection: merged rows, selection rows, paging and pair statuses.
#include "brightwake/core/lines/lines_projection.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "brightwake/core/lines/line_end_groups.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/join.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

using json::field;

// Turns line observations and a line selection into one page of rows. Observations that match the
// query or are pinned are grouped, and each group first gets a small key holding its time, row id
// and pin flag. Outside the hidden view, selection entries whose observation was not kept add keys
// of their own. The keys are sorted newest first, cut by page token and page size, and only then
// expanded into full rows. A row id is a hash of sorted observation ids, so the key path and
// build_line_row must hash the same text and round times the same way.
const json::RecordSpec& LinesProjectionRow::json_record() {
  using R = LinesProjectionRow;
  // Built once, on the first call, and shared after that, so the returned reference stays valid.
  // The quoted names are the JSON keys and must match what readers of the projection expect.
  static const json::RecordSpec record_spec("LinesProjectionRow",
                                            {
                                                field("rowId", &R::row_id),
                                                field("kind", &R::kind),
                                                field("side", &R::side).defaulted(),
                                                field("tsMs", &R::ts_ms),
                                                field("lat", &R::lat).defaulted(),
                                                field("lon", &R::lon).defaulted(),
                                                field("note", &R::note).defaulted(),
                                                field("observationIds", &R::observation_ids).defaulted(),
                                                field("provenanceCount", &R::provenance_count).defaulted(),
                                                field("providers", &R::providers).defaulted(),
                                                field("sourceLogIds", &R::source_log_ids).defaulted(),
                                                field("participantNames", &R::participant_names).defaulted(),
                                                field("usingSlots", &R::using_slots).defaulted(),
                                                field("pinned", &R::pinned).defaulted(),
                                            });
  return record_spec;
}

const json::RecordSpec& LinesProjection::json_record() {
  using P = LinesProjection;
  static const json::RecordSpec record_spec(
      "LinesProjection", {
                             field("contractName", &P::contract_name),
                             field("contractVersion", &P::contract_version),
                             field("rows", &P::rows),
                             field("nextPageToken", &P::next_page_token).defaulted(),
                             field("candidateCount", &P::candidate_count),
                             field("flattenedCount", &P::flattened_count),
                             field("effectiveSelection", &P::effective_selection),
                             field("selectionSource", &P::selection_source),
                             field("selectionConflict", &P::selection_conflict).defaulted(),
                             field("startComplete", &P::start_complete),
                             field("finishComplete", &P::finish_complete),
                             field("statuses", &P::statuses),
                             field("warnings", &P::warnings),
                         });
  return record_spec;
}

namespace {

// Ends of one pair further apart than this (on the same UTC day) are flagged.
constexpr double kPairSpreadWarningMs = 3'600'000;

// Start signals snap to the whole second, so 12'400 becomes 12'000 and 12'500 becomes 13'000.
// Other kinds keep their exact time.
double row_ts(std::string_view kind, double ts_ms) {
  return kind == kStartSignal ? std::round(ts_ms / 1000) * 1000 : ts_ms;
}

// Manual before imported, then the later update, revision, creation and id.
bool representative_less(const LineObservation& a, const LineObservation& b) {
  // True means that a ranks below b. A manual observation therefore beats an imported one even
  // when the imported one was updated later.
  if (a.imported != b.imported) return a.imported;
  if (a.updated_at_ms != b.updated_at_ms) return a.updated_at_ms < b.updated_at_ms;
  if (a.revision != b.revision) return a.revision < b.revision;
  if (a.created_at_ms != b.created_at_ms) return a.created_at_ms < b.created_at_ms;
  // The id is the last resort, which makes the order total as long as ids differ.
  return a.id < b.id;
}

// On a complete tie the later member in the group's order wins.
const LineObservation* group_representative(std::span<const LineObservation* const> group) {
  // The group must hold at least one member, since front() is taken without a check.
  const LineObservation* representative = group.front();
  for (const LineObservation* member : group) {
    // The negated test replaces the current pick on a tie as well as on a better member.
    if (!representative_less(*member, *representative)) representative = member;
  }
  return representative;
}

std::vector<std::string> sorted_unique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  // unique drops only neighbouring repeats, so the sort has to come first.
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::optional<std::int64_t> page_token_time(std::string_view token) {
  const std::size_t bar = token.find('|');
  // A token without a bar, or with nothing before it, yields no time. The caller then skips the
  // token filter and serves the page from the start.
  if (bar == std::string_view::npos || bar == 0) return std::nullopt;
  return parse_signed_decimal_integer<std::int64_t>(token.substr(0, bar));
}

LinesProjectionRow selection_row(LineSlot slot, const LineSelectionEntry& entry, std::vector<std::string> ids,
                                 std::string row_id) {
  LinesProjectionRow row;
  row.row_id = std::move(row_id);
  row.kind = entry.value.kind;
  row.side = entry.value.side;
  // Rounded like the observation rows, so that a selected start signal sorts among them on the
  // same scale.
  row.ts_ms = row_ts(entry.value.kind, entry.value.ts_ms);
  row.lat = entry.value.lat;
  row.lon = entry.value.lon;
  row.note = entry.value.note;
  row.observation_ids = std::move(ids);
  row.provenance_count = 1;
  // No live observation backs this row, so a fixed marker stands in the provider list.
  row.providers = {"selection_snapshot"};
  row.using_slots = {std::string(line_slot_name(slot))};
  // Selection rows are pinned unconditionally, which keeps them out of the page count and the
  // token filter.
  row.pinned = true;
  return row;
}

std::string line_row_id(std::string_view key) { return "line_row_" + line_hash_hex(key); }

// The row id of sorted ids: the hash of the ids joined with "|", taken without joining them.
template <class Ids>
std::string joined_line_row_id(const Ids& ids) {
  // For ids "a" and "b" the hasher is fed "a", "|", "b". The result must equal the hash of "a|b"
  // that build_line_row takes, or the key and the finished row would carry different ids.
  LineHasher hasher;
  bool first = true;
  for (const auto& id : ids) {
    if (!first) hasher.update("|");
    hasher.update(id);
    first = false;
  }
  return "line_row_" + hasher.hex();
}

// What ordering and paging need of a row; the full rows are built for the page alone. A row is a
// group's, or one of the selection's (`extra`).
struct RowKey {
  // Already passed through row_ts, so it equals the time of the finished row.
  double ts_ms = 0;
  std::string row_id;
  bool pinned = false;
  // Index into the line end groups. It is set to 0 and not read when `extra` holds a value.
  std::size_t group = 0;
  // Index into the list of selection rows. An index stays good when that vector grows, where a
  // pointer would not.
  std::optional<std::size_t> extra;
};

bool row_order(const RowKey& a, const RowKey& b) {
  // Newest first, with equal times in ascending row id. The page token filter relies on exactly
  // this order to tell which rows come after the last one served.
  if (a.ts_ms != b.ts_ms) return a.ts_ms > b.ts_ms;
  return a.row_id < b.row_id;
}

std::vector<std::string> pair_warnings(const LineSelection& s) {
  std::vector<std::string> warnings;
  for (const auto& [port, starboard, word] :
       {std::tuple{&s.start_port, &s.start_starboard, "Start"}, std::tuple{&s.finish_port, &s.finish_starboard, "Finish"}}) {
    // A pair with one end missing has nothing to compare. line_set_statuses reports that case.
    if (!*port || !*starboard) continue;
    const double a = (*port)->value.ts_ms;
    const double b = (*starboard)->value.ts_ms;
    // The day test comes first, so ends at 23:59 and 00:01 UTC give the day warning although they
    // are two minutes apart.
    if (utc_day_number(a) != utc_day_number(b)) {
      warnings.push_back(fmt::format("{} ends come from different UTC days.", word));
    } else if (std::fabs(a - b) > kPairSpreadWarningMs) {
      // The comparison is strict: a spread of exactly one hour is not flagged.
      warnings.push_back(fmt::format("{} ends are unusually far apart in time.", word));
    }
  }
  return warnings;
}

}  // namespace

// Merges a non-empty group into one row. Kind, side, time, place and note come from the
// representative alone, while ids, providers, logs and names are gathered from all members.
LinesProjectionRow build_line_row(const std::vector<const LineObservation*>& group, const LineSelection& selection,
                                  const std::set<std::string>& pinned_ids) {
  const LineObservation* representative = group_representative(group);
  LinesProjectionRow row;
  std::vector<std::string> ids, providers, log_ids, names;
  for (const LineObservation* member : group) {
    ids.push_back(member->id);
    for (const auto& [text, out] : {std::pair{&member->provider, &providers}, std::pair{&member->source_log_id, &log_ids},
                                    std::pair{&member->participant_name, &names}}) {
      const std::string_view t = trim(*text);
      // Texts that are blank after trimming are dropped, so they never show up as an empty
      // provider, log or name.
      if (!t.empty()) out->emplace_back(t);
    }
  }
  // Sorting before hashing makes the row id independent of the order of members in the group.
  row.observation_ids = sorted_unique(std::move(ids));
  row.row_id = line_row_id(join(row.observation_ids, "|"));
  row.kind = representative->kind;
  row.side = representative->side;
  row.ts_ms = row_ts(representative->kind, representative->ts_ms);
  row.lat = representative->lat;
  row.lon = representative->lon;
  row.note = representative->note;
  // Counts observations, not distinct providers: three members from one provider give a count of 3
  // beside a single provider.
  row.provenance_count = group.size();
  row.providers = sorted_unique(std::move(providers));
  row.source_log_ids = sorted_unique(std::move(log_ids));
  row.participant_names = sorted_unique(std::move(names));
  row.using_slots = row_using_slots(selection, row.observation_ids);
  // A row in use by a slot is pinned even when none of its ids was pinned by the caller.
  row.pinned = !row.using_slots.empty() || std::any_of(row.observation_ids.begin(), row.observation_ids.end(),
                                                       [&](const std::string& id) { return pinned_ids.contains(id); });
  return row;
}

std::vector<std::string> row_using_slots(const LineSelection& selection, const std::vector<std::string>& ids) {
  std::vector<std::string> slots;
  for (LineSlot slot : kLineSlots) {
    // An entry without an observation id matches no row here. Slot names come out in the order of
    // kLineSlots, whatever the order of ids.
    const auto& entry = line_slot(selection, slot);
    // The row's ids in any order: a row has a handful, so a scan costs less than sorting them.
    if (entry && entry->observation_id && std::find(ids.begin(), ids.end(), *entry->observation_id) != ids.end()) {
      slots.emplace_back(line_slot_name(slot));
    }
  }
  return slots;
}

// Gives exactly two texts, Start before Finish, also when nothing is set.
std::vector<std::string> line_set_statuses(const LineSelection& s) {
  std::vector<std::string> statuses;
  for (const auto& [port, starboard, word] :
       {std::tuple{&s.start_port, &s.start_starboard, "Start"}, std::tuple{&s.finish_port, &s.finish_starboard, "Finish"}}) {
    if (*port && *starboard) {
      statuses.push_back(fmt::format("{} line set.", word));
    } else if (*port) {
      statuses.push_back(fmt::format("{} line missing Starboard.", word));
    } else if (*starboard) {
      statuses.push_back(fmt::format("{} line missing Port.", word));
    } else {
      statuses.push_back(fmt::format("{} line not set.", word));
    }
  }
  return statuses;
}

LinesResult<LinesProjection> build_lines_projection(const std::vector<LineObservation>& observations,
                                                    const LinesQuery& query,
                                                    const std::optional<RaceFileLinesResolution>& resolution,
                                                    bool hidden) {
  // A bad query is refused before the cost of normalising. The normalised variant checks again
  // because it can be called directly.
  BW_TRY_STATUS(validate_lines_query(query));
  auto normalized = normalize_line_observations(observations);
  if (!normalized) return normalized.failure();
  return build_normalized_lines_projection(*normalized, query, resolution, hidden);
}

// `all` must already be normalised, because the id lookups and the one-row-per-id reasoning below
// depend on it.
LinesResult<LinesProjection> build_normalized_lines_projection(std::span<const LineObservation> all,
                                                               const LinesQuery& query,
                                                               const std::optional<RaceFileLinesResolution>& resolution,
                                                               bool hidden) {
  BW_TRY_STATUS(validate_lines_query(query));
  LinesProjection projection;
  if (resolution) {
    projection.effective_selection = resolution->selection;
    projection.selection_source = resolution->source;
    projection.selection_conflict = resolution->conflict;
  } else {
    // Without a resolution the selection stays as default constructed, so only the source text
    // tells where it came from.
    projection.selection_source = "hidden_history";
  }
  const LineSelection& selection = projection.effective_selection;
  std::set<std::string> pinned;
  // Pins have no effect in the hidden view.
  if (!hidden) pinned.insert(query.pinned_observation_ids.begin(), query.pinned_observation_ids.end());

  std::vector<std::size_t> kept;
  // Runs parallel to `all`, so whether an observation was kept can be checked by position without
  // searching `kept`.
  std::vector<char> is_kept(all.size(), 0);
  const LinesQueryMatcher matcher(query);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const LineObservation& o = all[i];
    // The normal view takes live observations and the hidden view takes tombstoned ones. A pin
    // gets an observation past the query but not past this test.
    if (o.tombstone == hidden && (matcher.matches(o) || pinned.contains(o.id))) {
      kept.push_back(i);
      is_kept[i] = 1;
    }
  }
  // Counts single observations before grouping and paging, so it can be larger than the number of
  // rows.
  projection.candidate_count = kept.size();
  const LineEndGroups groups = group_line_ends(all, kept);
  const std::size_t group_count = groups.size();
  const auto kept_index = [&](std::string_view id) -> std::optional<std::size_t> {
    const LineObservation* o = find_normalized_line_observation(all, id);
    // The lookup returns a pointer into `all`, so subtracting data() gives the position. An
    // observation that exists but was filtered out is treated as absent.
    if (o == nullptr || !is_kept[static_cast<std::size_t>(o - all.data())]) return std::nullopt;
    return static_cast<std::size_t>(o - all.data());
  };
  // A group is pinned when a slot names one of its ids or one of them is pinned.
  std::vector<char> group_pinned(group_count, 0);
  for (LineSlot slot : kLineSlots) {
    const auto& entry = line_slot(selection, slot);
    if (!entry || !entry->observation_id) continue;
    // group_of is read by position in `all`, and only for kept positions, which kept_index
    // ensures.
    if (const auto i = kept_index(*entry->observation_id)) group_pinned[groups.group_of[*i]] = 1;
  }
  for (const std::string& id : pinned) {
    if (const auto i = kept_index(id)) group_pinned[groups.group_of[*i]] = 1;
  }

  std::vector<RowKey> keys;
  // One key per group and at most one more per slot.
  keys.reserve(group_count + kLineSlots.size());
  std::vector<std::string_view> ids;
  for (std::size_t g = 0; g < group_count; ++g) {
    const auto group = groups.members(g);
    ids.clear();
    for (const LineObservation* member : group) ids.push_back(member->id);
    std::sort(ids.begin(), ids.end());  // one per id: the list is normalised
    const LineObservation* representative = group_representative(group);
    // Only the representative's time and the hashed ids are needed here. Names, logs and providers
    // are merged later, for the rows that reach the page.
    keys.push_back(RowKey{row_ts(representative->kind, representative->ts_ms), joined_line_row_id(ids),
                          group_pinned[g] != 0, g, std::nullopt});
  }

  std::vector<LinesProjectionRow> extras;
  if (!hidden) {
    for (LineSlot slot : kLineSlots) {
      const auto& entry = line_slot(selection, slot);
      if (!entry) continue;
      // A blank id is handled like a missing one, and the row is then identified by its content.
      const std::string id = entry->observation_id ? std::string(trim(*entry->observation_id)) : std::string();
      if (!id.empty()) {
        if (kept_index(id)) continue;  // every kept observation is in a row
        const LineObservation* found = find_normalized_line_observation(all, id);
        if (found != nullptr && !found->tombstone) {
          // The observation is live but the query left it out. Its current data is shown, and
          // passing its own id as the pin set makes the row pinned.
          extras.push_back(build_line_row({found}, selection, {id}));
        } else {
          // The observation is unknown or tombstoned, so the values frozen in the selection are
          // shown instead.
          extras.push_back(selection_row(slot, *entry, {id}, line_row_id(id)));
        }
      } else {
        // With no id, the row id is hashed from the slot name and the entry's content. The same
        // entry in the same slot keeps its row id between calls, and equal values in two slots
        // still hash different text.
        const json::Value keyed(json::Array{json::Value(line_slot_name(slot)), line_selection_entry_to_value(*entry)});
        const std::string key = "selection_snapshot_" + line_hash_hex(json::to_compact(keyed));
        extras.push_back(selection_row(slot, *entry, {}, line_row_id(key)));
      }
      const LinesProjectionRow& row = extras.back();
      keys.push_back(RowKey{row.ts_ms, row.row_id, row.pinned, 0, extras.size() - 1});
    }
  }
  std::sort(keys.begin(), keys.end(), row_order);

  if (query.page_token && !query.page_token->empty()) {
    if (const auto token_ts = page_token_time(*query.page_token)) {
      const std::string_view token_row = std::string_view(*query.page_token).substr(query.page_token->find('|') + 1);
      std::erase_if(keys, [&](const RowKey& row) {
        // Rounded just as when the token was written, otherwise the last row served could be
        // judged to come after itself.
        const std::int64_t ts = saturating_i64(std::round(row.ts_ms));
        // With the token "5000|line_row_b", a row at 4999 stays, and at 5000 only row ids greater
        // than "line_row_b" stay.
        const bool after = ts < *token_ts || (ts == *token_ts && row.row_id > token_row);
        // Pinned rows pass whatever the token says, so they are repeated on each page.
        return !row.pinned && !after;
      });
    }
  }
  // A requested size of 0 becomes 1, and larger requests are capped at the maximum.
  const std::size_t page_size = std::clamp<std::uint64_t>(query.page_size, 1, kMaxLinesPageSize);
  std::vector<RowKey> page;
  std::size_t unpinned = 0;
  for (RowKey& row : keys) {
    if (row.pinned) {
      page.push_back(std::move(row));
      continue;
    }
    // Counting goes on past the page size, because the total decides below whether another page
    // exists.
    ++unpinned;
    if (unpinned <= page_size) {
      if (unpinned == page_size) {
        // The token names the last unpinned row that fits. It must be written before the row is
        // moved into the page.
        projection.next_page_token = fmt::format("{}|{}", saturating_i64(std::round(row.ts_ms)), row.row_id);
      }
      page.push_back(std::move(row));
    }
  }
  // Nothing follows when the unpinned rows fit. With a page size of 2, two rows set a token that
  // is cleared here, while a third row lets it stand.
  if (unpinned <= page_size) projection.next_page_token.reset();
  std::sort(page.begin(), page.end(), row_order);
  projection.rows.reserve(page.size());
  for (const RowKey& key : page) {
    if (key.extra) {
      // Each selection row has a single key, so it is moved out only once.
      projection.rows.push_back(std::move(extras[*key.extra]));
      continue;
    }
    const auto group = groups.members(key.group);
    projection.rows.push_back(build_line_row({group.begin(), group.end()}, selection, pinned));
  }
  // Counts the rows of this page, pinned ones included, not those of all pages.
  projection.flattened_count = projection.rows.size();
  if (!hidden) {
    projection.statuses = line_set_statuses(selection);
    projection.warnings = pair_warnings(selection);
  }
  // Completeness is filled in for both views, unlike the statuses and warnings above.
  projection.start_complete = is_line_complete(selection.start_port, selection.start_starboard, kStartLineEnd);
  projection.finish_complete = is_line_complete(selection.finish_port, selection.finish_starboard, kFinishLineEnd);
  return projection;
}

}  // namespace bw::core
