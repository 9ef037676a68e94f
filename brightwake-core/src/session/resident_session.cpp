// The resident session's lookups, commits, revisions and column resolution.
#include "brightwake/core/session/resident_session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Keeps the logs of a session, finds them by handle or id, and finds columns inside a log by kind
// and key. Column writes are lazy: put_column and take_column correct column_index at once but may
// leave the list unsorted and clear the order flags, and put_in_order later sorts what changed.
// Code that relies on sorted lists must run put_in_order first, while lookups through the index
// work at any time. Logs are shared between session copies, so writes go through
// mutable_log_for_handle, and commit_resident_log swaps in whole logs and moves the cursors.
void rebuild_column_index(ResidentLog& log) {
  // The sort is stable so that copies of one (kind, key) keep their relative order, which decides
  // the copy the index ends up naming.
  std::stable_sort(log.columns.begin(), log.columns.end(), [](const ResidentColumn& a, const ResidentColumn& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.key < b.key;
  });
  log.column_index.clear();
  // A later copy overwrites the entry of an earlier one. For columns A, A, B the index holds A at
  // 1 and B at 2: two entries for three columns, which is the difference columns_repeat looks for.
  for (std::size_t i = 0; i < log.columns.size(); ++i) {
    log.column_index[{log.columns[i].kind, log.columns[i].key}] = i;
  }
  log.columns_sorted = true;
}

// A log whose list repeats a (kind, key) keeps every copy, as the full sort does.
bool columns_repeat(const ResidentLog& log) { return log.column_index.size() != log.columns.size(); }

// The usual single write leaves the list in order but for one column added at its end: found by one
// walk of the index, it moves into its place, and only the columns after it are renumbered. False
// when the list is out of order otherwise.
bool rotate_last_column_into_place(ResidentLog& log) {
  // Needs one index entry per column, so callers rule out repeats first. Example: a, c, d with b
  // appended gives the walk a=0, b=3, c=1, d=2. At i = 1 the value 3 marks b as the moved column,
  // and from there each entry must equal i - 1. The list becomes a, b, c, d, and b, c, d are
  // renumbered 1, 2, 3. Nothing is changed before the walk ends, so a false return leaves the log
  // as it was.
  const std::size_t n = log.columns.size();
  if (n == 0) return true;
  std::size_t i = 0;
  std::size_t place = 0;
  std::optional<ColumnIndex::iterator> moved;
  for (auto it = log.column_index.begin(); it != log.column_index.end(); ++it, ++i) {
    if (!moved && it->second == n - 1 && i != n - 1) {
      moved = it;
      place = i;
    } else if (it->second != (moved ? i - 1 : i)) {
      return false;
    }
  }
  // Nothing moved also covers a new column whose key sorts last: it already stands in its place.
  if (!moved) return true;
  std::rotate(log.columns.begin() + static_cast<std::ptrdiff_t>(place), log.columns.end() - 1, log.columns.end());
  for (auto it = *moved; it != log.column_index.end(); ++it) it->second = place++;
  return true;
}

void put_column(ResidentLog& log, ResidentColumn column) {
  // With repeats the index cannot vouch for every position, so one copy is taken out, the new
  // column is appended and everything is renumbered. Other copies of the key remain.
  if (columns_repeat(log)) {
    log.in_order = false;
    take_column(log, column.kind, column.key);
    log.columns.push_back(std::move(column));
    rebuild_column_index(log);
    return;
  }
  // One call both looks up and inserts. The list size taken here is the position the column gets
  // from the push_back below, so nothing may be appended in between.
  const auto [at, added] = log.column_index.try_emplace({column.kind, column.key}, log.columns.size());
  if (!added) {
    log.columns[at->second] = std::move(column);
    // The list is sorted afterwards even when the column replaces one in place: a loaded log keeps
    // its snapshot's order until its first column write. One in order already stays so.
    if (!log.columns_sorted) {
      log.in_order = false;
      log.columns_in_order = false;
    }
    return;
  }
  log.columns.push_back(std::move(column));
  log.in_order = false;
  log.columns_in_order = false;
}

// Returns false for an unknown key before touching any flag, so a miss causes no later sort.
// Otherwise the last column fills the gap instead of shifting the rest: removing b from a, b, c, d
// leaves a, d, c with d renumbered to 1.
bool take_column(ResidentLog& log, ColumnKind kind, std::string_view key) {
  const auto at = log.column_index.find({kind, std::string(key)});
  if (at == log.column_index.end()) return false;
  const std::size_t position = at->second;
  log.in_order = false;
  log.columns_in_order = false;
  if (columns_repeat(log)) {
    log.columns.erase(log.columns.begin() + static_cast<std::ptrdiff_t>(position));
    rebuild_column_index(log);
    return true;
  }
  log.column_index.erase(at);
  // The last column needs no move, and its index entry has just been erased, so at() would throw
  // for it. In the other case the index is updated first, because moving the column away may empty
  // the key it is looked up by.
  if (position + 1 != log.columns.size()) {
    ResidentColumn& last = log.columns.back();
    log.column_index.at({last.kind, last.key}) = position;
    log.columns[position] = std::move(last);
  }
  log.columns.pop_back();
  return true;
}

// Settles the pending column, value key and multiscale changes of a log, and returns at once when
// there are none. Both order flags are set only at the end, after all three parts are done.
void put_in_order(ResidentLog& log) {
  if (log.in_order) return;
  // Only a column write sorts the list: a write that adds or removes no column keeps its order.
  if (!log.columns_in_order) {
    if (columns_repeat(log)) {
      rebuild_column_index(log);
    } else if (!rotate_last_column_into_place(log)) {
      std::vector<ResidentColumn> ordered;
      ordered.reserve(log.columns.size());
      // Walks the index in sorted order, moves each column over and writes its new position back
      // into the same entry, so list and index agree when the list is swapped in.
      for (auto& [kind_key, position] : log.column_index) {
        ordered.push_back(std::move(log.columns[position]));
        position = ordered.size() - 1;
      }
      log.columns = std::move(ordered);
    }
    log.columns_sorted = true;
  }
  if (!log.value_key_changes.empty()) {
    // One merge of two sorted lists: a change wins over the key as it was.
    std::vector<std::string> keys;
    keys.reserve(log.value_keys.size() + log.value_key_changes.size());
    auto change = log.value_key_changes.begin();
    // Example: keys a, c with changes b=true, c=false, d=true become a, b, d. On an equal key the
    // old one is skipped but the change stays current, so a later step adds it if true or drops it
    // if false.
    for (std::string& key : log.value_keys) {
      for (; change != log.value_key_changes.end() && change->first < key; ++change) {
        if (change->second) keys.push_back(change->first);
      }
      if (change != log.value_key_changes.end() && change->first == key) continue;
      keys.push_back(std::move(key));
    }
    for (; change != log.value_key_changes.end(); ++change) {
      if (change->second) keys.push_back(change->first);
    }
    log.value_keys = std::move(keys);
    log.value_key_changes.clear();
  }
  if (!log.multiscale_added.empty()) {
    const auto by_key = [](const ResidentMultiscaleValue& a, const ResidentMultiscaleValue& b) { return a.key < b.key; };
    // Added values form the tail of the list, and multiscale_added.size() says how long it is.
    // Emptied values must therefore be erased after this merge: erasing first would shift the
    // tail. It also means that a key both added and emptied ends up absent.
    const auto added = log.multiscale.end() - static_cast<std::ptrdiff_t>(log.multiscale_added.size());
    std::sort(added, log.multiscale.end(), by_key);
    std::inplace_merge(log.multiscale.begin(), added, log.multiscale.end(), by_key);
    log.multiscale_added.clear();
  }
  if (!log.emptied_multiscale.empty()) {
    std::erase_if(log.multiscale,
                  [&](const ResidentMultiscaleValue& value) { return log.emptied_multiscale.contains(value.key); });
    log.emptied_multiscale.clear();
  }
  log.in_order = true;
  log.columns_in_order = true;
}

// When rows repeat a key, the index names the last one. Keys are indexed as stored while
// find_value_definition searches by normalized key, so rows need normalized keys to be found.
ValueRegistry value_registry_from_snapshot(ValueRegistrySnapshot snapshot) {
  ValueRegistry registry;
  registry.key_normalization = std::move(snapshot.key_normalization);
  registry.default_definition = std::move(snapshot.default_definition);
  registry.rows = std::move(snapshot.rows);
  for (std::size_t i = 0; i < registry.rows.size(); ++i) registry.key_index[registry.rows[i].key] = i;
  return registry;
}

const ResidentLog* ResidentSession::log_for_handle(std::uint64_t handle) const {
  const auto it = handle_index.find(handle);
  if (it == handle_index.end() || it->second >= logs.size()) return nullptr;
  return logs[it->second].get();
}

// Replaces the slot when the log is shared, so a pointer obtained earlier from log_for_handle may
// still show the old copy. Read through the pointer returned here once writing has begun. An
// unknown handle gives null.
ResidentLog* ResidentSession::mutable_log_for_handle(std::uint64_t handle) {
  const auto it = handle_index.find(handle);
  if (it == handle_index.end() || it->second >= logs.size()) return nullptr;
  ResidentLogPtr& slot = logs[it->second];
  // Copy on write: a log still shared with another session copy (a batch's live session) is
  // copied once; its buffers stay shared.
  if (slot.use_count() > 1) slot = std::make_shared<const ResidentLog>(*slot);
  return const_cast<ResidentLog*>(slot.get());
}

std::optional<std::uint64_t> log_handle_for_id(const ResidentSession& session, std::string_view log_id) {
  const auto it = session.log_id_index.find(std::string(log_id));
  if (it == session.log_id_index.end()) return std::nullopt;
  return it->second;
}

// The pointer refers into the session's registry and is good only while those rows stay in place;
// value_definition_for_key returns a copy instead.
const ValueDefinition* find_value_definition(const ResidentSession& session, std::string_view key) {
  const ValueRegistry& registry = *session.value_registry;
  const auto it = registry.key_index.find(normalize_value_key(key));
  if (it == registry.key_index.end() || it->second >= registry.rows.size()) return nullptr;
  return &registry.rows[it->second];
}

std::optional<ValueDefinition> value_definition_for_key(const ResidentSession& session, std::string_view key) {
  const ValueDefinition* definition = find_value_definition(session, key);
  if (definition == nullptr) return std::nullopt;
  return *definition;
}

// Proposes a handle without reserving it. With cursor 7 an unknown id gives NewHandle{7, 8}, and a
// second call before the commit gives the same answer.
HandleChoice handle_for_log_id_or_next(const ResidentSession& session, std::string_view log_id) {
  if (auto handle = log_handle_for_id(session, log_id)) return ExistingHandle{*handle};
  const std::uint64_t cursor = session.handle_cursor;
  // Zero is not handed out as a handle, and at kU64Max the next cursor would wrap to 0.
  if (cursor == 0 || cursor == kU64Max) return HandleOverflow{};
  return NewHandle{cursor, cursor + 1};
}

// Instance 3 with cursor 12 gives "session-3:resident-12". The cursor is only read here and moves
// in commit_resident_log, so ask for the identity before committing. At kU64Max the cursor stops,
// and none is given rather than a repeated one.
std::optional<std::string> next_resident_identity(const ResidentSession& session) {
  if (session.resident_identity_cursor == kU64Max) return std::nullopt;
  return "session-" + std::to_string(session.instance_identity) + ":resident-" +
         std::to_string(session.resident_identity_cursor);
}

void commit_resident_log(ResidentSession& session, ResidentLogPtr log, std::optional<std::uint64_t> next_handle_cursor) {
  // Handle and id are copied first because the log pointer is moved away below.
  const std::uint64_t handle = log->handle;
  const std::string log_id = log->log_id;
  // A known handle keeps its slot, its place in log_order and the handle cursor;
  // next_handle_cursor is ignored in that case.
  if (const auto it = session.handle_index.find(handle); it != session.handle_index.end()) {
    session.logs[it->second] = std::move(log);
  } else {
    session.handle_index[handle] = session.logs.size();
    session.logs.push_back(std::move(log));
    session.log_order.push_back(handle);
    if (next_handle_cursor) session.handle_cursor = *next_handle_cursor;
  }
  session.log_id_index[log_id] = handle;
  // A replacement uses up an identity just as a new log does, so the two do not share one.
  if (session.resident_identity_cursor < kU64Max) ++session.resident_identity_cursor;
  invalidate_line_state(session.lines);
}

// Stops at the maximum, since wrapping to 0 would make a newer state look older.
void bump_revision(std::uint64_t& counter) {
  if (counter < kU64Max) ++counter;
}

void bump_revisions_on_attach(ResidentSession& session) {
  RevisionSnapshot& r = session.revisions;
  // Only counters named in this list move on attach, so a new revision field has to be added here
  // to take part.
  for (std::uint64_t* counter : {&r.model_revision, &r.metadata_revision, &r.value_revision, &r.derived_revision,
                                 &r.subset_revision, &r.multiscale_revision, &r.maneuver_revision}) {
    bump_revision(*counter);
  }
}

void reset_leg_cache(ResidentSession& session) { session.leg_cache = LegCache{}; }

std::string trimmed_or_default(std::string_view text, std::string_view default_text) {
  const std::string_view trimmed = trim(text);
  return std::string(trimmed.empty() ? default_text : trimmed);
}

std::string display_name_or_unnamed(std::string_view text) { return trimmed_or_default(text, "Unnamed"); }

// Turns both ends by the angle and orders them by turned y; on a tie a counts as low. Example:
// angle 0 with a = (0, 0) and b = (3, 4) gives low a, high b, foot (3, 0) and extent 4. The extent
// is not negative, whichever end comes first.
LineExtent line_extent_across_axis(double ax, double ay, double bx, double by, double angle_deg) {
  const double c = std::cos(angle_deg * kDegToRad);
  const double s = std::sin(angle_deg * kDegToRad);
  const double ya = ax * s + ay * c;
  const double yb = bx * s + by * c;
  const bool a_low = ya <= yb;
  const LineExtentPoint low = a_low ? LineExtentPoint{ax, ay} : LineExtentPoint{bx, by};
  const LineExtentPoint high = a_low ? LineExtentPoint{bx, by} : LineExtentPoint{ax, ay};
  const double high_x = high.x * c - high.y * s;
  const double low_y = a_low ? ya : yb;
  // The inverse rotation of (x' of the high end, y' of the low end).
  const LineExtentPoint foot{high_x * c + low_y * s, -high_x * s + low_y * c};
  return {low, high, foot, (a_low ? yb : ya) - low_y};
}

const ResidentColumn* find_column(const ResidentLog& log, ColumnKind kind, std::string_view key) {
  const auto it = log.column_index.find({kind, std::string(key)});
  if (it == log.column_index.end() || it->second >= log.columns.size()) return nullptr;
  return &log.columns[it->second];
}

constexpr std::string_view kLatitudeAlias = "latitude";
constexpr std::string_view kLongitudeAlias = "longitude";

const ResidentColumn* find_core_column(const ResidentLog& log, std::string_view key) {
  if (key == kLatitudeAlias) key = "lat";
  else if (key == kLongitudeAlias) key = "lon";
  return find_column(log, ColumnKind::core, key);
}

// The second key is the preferred one, and kinds go core, derived, value. The closing core lookups
// catch core columns whose name is_core_column_key does not list.
const ResidentColumn* lookup_column_fallback(const ResidentLog& log, std::string_view first, std::string_view second) {
  const bool distinct = first != second;
  if (is_core_column_key(second)) {
    if (const auto* c = find_core_column(log, second)) return c;
  }
  if (distinct && is_core_column_key(first)) {
    if (const auto* c = find_core_column(log, first)) return c;
  }
  if (const auto* c = find_column(log, ColumnKind::derived, second)) return c;
  if (const auto* c = find_column(log, ColumnKind::value, second)) return c;
  if (distinct) {
    if (const auto* c = find_column(log, ColumnKind::derived, first)) return c;
    if (const auto* c = find_column(log, ColumnKind::value, first)) return c;
    if (const auto* c = find_core_column(log, first)) return c;
  }
  return find_core_column(log, second);
}

namespace {

constexpr std::string_view kTrackerRaceAlias = "trk_race_num_unk";
constexpr std::string_view kTrackerLegAlias = "trk_leg_num_unk";

// Subset columns that serve the tracker's unknown race and leg numbers.
const ResidentColumn* find_subset_alias(const ResidentLog& log, std::string_view key) {
  if (key == kTrackerRaceAlias) return find_column(log, ColumnKind::subset, "sailgp_race");
  if (key == kTrackerLegAlias) return find_column(log, ColumnKind::subset, "sailgp_leg");
  return nullptr;
}

}  // namespace

// Tries the resolved key through all kinds before the requested one, and subset columns ahead of
// the others except for "atw". The tracker aliases come after a subset column of the exact name.
// Null means that no candidate exists.
const ResidentColumn* resolve_value_column(const ResidentLog& log, std::string_view requested_key,
                                           std::optional<std::string_view> resolved_key) {
  const std::string requested = normalize_value_key(requested_key);
  std::string effective = resolved_key ? normalize_value_key(*resolved_key) : std::string();
  // A missing resolved key, or one that normalizes to empty text, falls back to the requested key,
  // and the steps for distinct keys are then skipped.
  if (effective.empty()) effective = requested;
  const bool distinct = requested != effective;
  // For "atw" a derived or value column wins over a subset column of that name.
  if (effective == "atw") {
    if (const auto* c = lookup_column_fallback(log, effective, effective)) return c;
  }
  if (const auto* c = find_column(log, ColumnKind::subset, effective)) return c;
  if (distinct) {
    if (const auto* c = lookup_column_fallback(log, effective, effective)) return c;
    if (const auto* c = find_column(log, ColumnKind::subset, requested)) return c;
  }
  if (const auto* c = find_subset_alias(log, requested)) return c;
  if (distinct) {
    if (const auto* c = find_subset_alias(log, effective)) return c;
  }
  return lookup_column_fallback(log, requested, effective);
}

// The views point into the log's own index, so the set must not outlive the log or the removal of
// a column. The aliases go in whether or not a column stands behind them, so a listed key can
// still resolve to null.
void add_resolvable_value_keys(const ResidentLog& log, std::unordered_set<std::string_view>& keys) {
  for (const auto& [kind_key, index] : log.column_index) keys.insert(kind_key.second);
  for (std::string_view alias : {kLatitudeAlias, kLongitudeAlias, kTrackerRaceAlias, kTrackerLegAlias}) keys.insert(alias);
}

}  // namespace bw::core
