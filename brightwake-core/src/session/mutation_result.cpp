// Mutation results: field tables, revision arithmetic, effects and the keys of whole logs.
#include "brightwake/core/session/mutation_result.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>

#include "brightwake/core/snapshot/log_metadata.h"

namespace bw::json {

// Written and read as the list it holds.
template <>
struct Codec<core::SharedTexts> {
  using Stored = core::SharedTexts;
  using List = Codec<std::vector<std::string>>;
  // The list is parsed into a local first, so a failed read returns false and leaves `out` as it
  // was. Readers of half a list never see it.
  static bool read_text(core::SharedTexts& out, TextReader& r) {
    std::vector<std::string> texts;
    if (!List::read_text(texts, r)) return false;
    out = std::move(texts);
    return true;
  }
  // Keeps the same rule as read_text: `out` changes only once the whole list has been read, and
  // `error` is filled by the list's own codec.
  static bool read_value(core::SharedTexts& out, Value&& v, std::string& error) {
    std::vector<std::string> texts;
    if (!List::read_value(texts, std::move(v), error)) return false;
    out = std::move(texts);
    return true;
  }
  // Each of the records sharing a list writes the text made for it once.
  static void write_text(const core::SharedTexts& v, TextWriter& w) {
    // The kept text exists in compact form only, so a pretty writer must format the list itself.
    // An empty list takes the plain path too, which spares it the call to written().
    if (w.pretty() || v.empty()) return List::write_text(v.list(), w);
    const core::SharedTexts::Written written = v.written();
    w.compact_text(written.text, written.escaped);
  }
  static Value to_value(const core::SharedTexts& v) { return List::to_value(v.list()); }
};
// The shape is inherited from the plain list of strings, to agree with the codec above, which
// reads and writes nothing else. Changing one without the other would describe JSON that is not
// produced.
template <>
struct ShapeOf<core::SharedTexts> : ShapeOf<std::vector<std::string>> {};

}  // namespace bw::json

namespace bw::core {

using json::field;

// The static is built on the first call and lives as long as the program, so callers may keep the
// reference. It serves a value that holds no list of its own.
const std::vector<std::string>& SharedTexts::empty_list() {
  static const std::vector<std::string> empty;
  return empty;
}

// Returns the list's JSON text and its escaped form, both made on first use and then kept. Without
// a held list the answer is "[]" twice, since brackets need no escaping.
SharedTexts::Written SharedTexts::written() const {
  if (!held_) return {"[]", "[]"};
  const Held& held = *held_;
  // Records sharing the list may be written from several threads, and call_once lets one of them
  // build the texts while the others wait. The escaped form is derived from the finished text, so
  // the order inside matters. The list must not change afterwards, because the texts are not built
  // again.
  std::call_once(held.once, [&held] {
    json::TextWriter writer(held.text);
    json::Codec<std::vector<std::string>>::write_text(held.texts, writer);
    json::append_escaped(held.text, held.escaped);
  });
  return {held.text, held.escaped};
}

// The seven lists are spelled out again in empty(), all_keys(), sort_unique() and
// append_changed_keys(). A new list has to be added in each of those places as well, or its keys
// would be written here yet lost when results are merged. The JSON record name differs from the
// C++ type name.
const json::RecordSpec& ChangedKeys::json_record() {
  using K = ChangedKeys;
  static const json::RecordSpec record_spec("MutationChangedKeys", {
                                                                    field("columns", &K::columns),
                                                                    field("metadata", &K::metadata),
                                                                    field("values", &K::values),
                                                                    field("derived", &K::derived),
                                                                    field("subsets", &K::subsets),
                                                                    field("multiscale", &K::multiscale),
                                                                    field("maneuvers", &K::maneuvers),
                                                                });
  return record_spec;
}

// True only when all seven lists are empty. A list left out of this test would let a set that
// still names keys pass as empty.
bool ChangedKeys::empty() const {
  return columns.empty() && metadata.empty() && values.empty() && derived.empty() && subsets.empty() &&
         multiscale.empty() && maneuvers.empty();
}

// build_mutation_result fills this type by position as before, after, changed. Before and after
// have the same type, so swapping those members would still compile and would exchange the two
// snapshots.
const json::RecordSpec& RevisionChanges::json_record() {
  using R = RevisionChanges;
  static const json::RecordSpec record_spec("RevisionChanges", {
                                                                field("before", &R::before),
                                                                field("after", &R::after),
                                                                field("changed", &R::changed),
                                                            });
  return record_spec;
}

// not_applied_mutation_result fills this type by position: level, code, message, log id, key.
// Reordering the members in the struct would put texts in the wrong fields without a compile
// error.
const json::RecordSpec& MutationDiagnostic::json_record() {
  using D = MutationDiagnostic;
  static const json::RecordSpec record_spec("MutationDiagnostic", {
                                                                   field("level", &D::level),
                                                                   field("code", &D::code),
                                                                   field("message", &D::message),
                                                                   field("logId", &D::log_id),
                                                                   field("key", &D::key),
                                                               });
  return record_spec;
}

// The log ids and keys are SharedTexts and pass through the codec above, so several effects of one
// result can reuse one serialized list.
const json::RecordSpec& MutationEffect::json_record() {
  using E = MutationEffect;
  static const json::RecordSpec record_spec("MutationEffect", {
                                                               field("type", &E::type),
                                                               field("logIds", &E::log_ids),
                                                               field("keys", &E::keys),
                                                               field("reason", &E::reason),
                                                           });
  return record_spec;
}

// The builders below assign neither the contract name nor the contract version, so both are
// written with the values the struct starts with.
const json::RecordSpec& BrightwakeMutationResult::json_record() {
  using M = BrightwakeMutationResult;
  static const json::RecordSpec record_spec("BrightwakeMutationResult", {
                                                                         field("contractName", &M::contract_name),
                                                                         field("contractVersion", &M::contract_version),
                                                                         field("command", &M::command),
                                                                         field("changed", &M::changed),
                                                                         field("changedLogIds", &M::changed_log_ids),
                                                                         field("changedKeys", &M::changed_keys),
                                                                         field("revisions", &M::revisions),
                                                                         field("diagnostics", &M::diagnostics),
                                                                         field("effects", &M::effects),
                                                                     });
  return record_spec;
}

namespace {

using Counter = std::uint64_t RevisionSnapshot::*;

// Entry i here names the counter at entry i of kRevisionCounters, so both tables must change
// together. For example, index 3 is "derivedRevision" and derived_revision. The order also matters
// to bump_seven_revisions, which takes the first seven entries, and to changed_revision_names,
// which reports in this order.
constexpr std::array<std::string_view, 9> kRevisionNames = {
    "modelRevision",      "metadataRevision",  "valueRevision",     "derivedRevision",    "subsetRevision",
    "multiscaleRevision", "maneuverRevision",  "selectionRevision", "projectionRevision",
};
// Pointers to members let one loop read or bump a counter in whichever snapshot it is given,
// without a branch per name.
constexpr std::array<Counter, 9> kRevisionCounters = {
    &RevisionSnapshot::model_revision,      &RevisionSnapshot::metadata_revision,
    &RevisionSnapshot::value_revision,      &RevisionSnapshot::derived_revision,
    &RevisionSnapshot::subset_revision,     &RevisionSnapshot::multiscale_revision,
    &RevisionSnapshot::maneuver_revision,   &RevisionSnapshot::selection_revision,
    &RevisionSnapshot::projection_revision,
};

// A linear search over nine names. An unknown name gives no counter, which bump_revisions takes as
// nothing to do and revision_by_name as 0.
std::optional<Counter> counter_for(std::string_view name) {
  for (std::size_t i = 0; i < kRevisionNames.size(); ++i) {
    if (kRevisionNames[i] == name) return kRevisionCounters[i];
  }
  return std::nullopt;
}

constexpr std::string_view kMetadataProjection = "needsMetadataProjection";
constexpr std::string_view kMultiscaleRebuild = "needsMultiscaleRebuild";
constexpr std::string_view kWindRecompute = "needsWindRecompute";
constexpr std::string_view kSelectionRefresh = "needsSelectionRefresh";
constexpr std::string_view kRenderRefresh = "needsRenderRefresh";
constexpr std::string_view kDebugPublish = "needsDebugPublish";

// The order in each of these tables is the order of the effects in the result. The arrays have
// static storage, so the spans that mutation_effect_types returns on them stay valid.
constexpr std::array<std::string_view, 5> kWholeLogEffects = {kMetadataProjection, kWindRecompute, kSelectionRefresh,
                                                              kRenderRefresh, kDebugPublish};
constexpr std::array<std::string_view, 6> kNewRowsEffects = {kMetadataProjection, kMultiscaleRebuild, kWindRecompute,
                                                             kSelectionRefresh,   kRenderRefresh,     kDebugPublish};
constexpr std::array<std::string_view, 5> kValueColumnEffects = {kMultiscaleRebuild, kWindRecompute, kSelectionRefresh,
                                                                 kRenderRefresh, kDebugPublish};
constexpr std::array<std::string_view, 2> kMultiscaleDeleteEffects = {kMultiscaleRebuild, kDebugPublish};
constexpr std::array<std::string_view, 3> kRefreshEffects = {kSelectionRefresh, kRenderRefresh, kDebugPublish};

bool one_of(std::string_view command, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), command) != names.end();
}

// The lists are each sorted and unique: merged one into the next rather than sorted again.
std::vector<std::string> all_keys(const ChangedKeys& keys) {
  // Needs each list sorted, because std::merge relies on it; build_mutation_result sorts them just
  // before the call. Keys already gathered are moved, while those of `list` are copied because
  // `keys` is const.
  std::vector<std::string> all;
  for (const auto* list : {&keys.columns, &keys.metadata, &keys.values, &keys.derived, &keys.subsets, &keys.multiscale,
                           &keys.maneuvers}) {
    if (list->empty()) continue;
    if (all.empty()) {
      all = *list;
      continue;
    }
    std::vector<std::string> merged;
    merged.reserve(all.size() + list->size());
    std::merge(std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()), list->begin(), list->end(),
               std::back_inserter(merged));
    all = std::move(merged);
  }
  // A key may stand in several lists, and merging keeps both copies side by side. With columns
  // {"x", "y"} and values {"x"} the merge gives {"x", "x", "y"}, and this step leaves {"x", "y"}.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

// The members the log's metadata is written with. Only two are left out when absent, so the names
// are found once for each of the four ways a log can hold them: a batch names every member of every
// log it closes.
const std::vector<std::string>& metadata_member_names(const LogMetadata& metadata) {
  // The table is filled once, by writing an otherwise default metadata in each shape and reading
  // back its member names. Names therefore follow the real writer instead of a second list kept by
  // hand.
  static const std::array<std::vector<std::string>, 4> names = [] {
    std::array<std::vector<std::string>, 4> out;
    for (std::size_t shape = 0; shape < out.size(); ++shape) {
      LogMetadata held;
      // Bit 0 of the shape stands for the wind provenance and bit 1 for the race cut gap. Only
      // their presence counts for the names, so default values will do. A further member that can
      // be left out needs another bit here, a table twice as long and the same bit in the index
      // below.
      if ((shape & 1) != 0) held.wind_provenance = json::Value();
      if ((shape & 2) != 0) held.race_cut_finish_boundary = RaceCutFinishGap{};
      const json::Value written = log_metadata_to_value(held);
      if (!written.is_object()) continue;
      for (const auto& member : written.as_object()) out[shape].push_back(member.key);
    }
    return out;
  }();
  // The index uses the same bits as the loop that filled the table: a log with only the race cut
  // gap gives 0 | 2 = 2, the shape built with that member alone.
  return names[(metadata.wind_provenance ? 1 : 0) | (metadata.race_cut_finish_boundary ? 2 : 0)];
}

}  // namespace

// The early exit looks for a neighbour pair whose left text is greater than or equal to the right
// one. Finding none means strictly rising order, so there are no duplicates either. {"a", "b",
// "b"} has such a pair and goes on to the full sort.
void sort_unique(std::vector<std::string>& texts) {
  // Most lists come already in order (a log's keys are listed sorted): one pass tells.
  if (std::adjacent_find(texts.begin(), texts.end(), std::greater_equal<>()) == texts.end()) return;
  // Sorting has to come first, since std::unique drops only equal neighbours.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

// Each list is ordered on its own. A key found in two of the lists stays in both, and only
// all_keys folds them together.
void sort_unique(ChangedKeys& keys) {
  for (auto* list : {&keys.columns, &keys.metadata, &keys.values, &keys.derived, &keys.subsets, &keys.multiscale,
                     &keys.maneuvers}) {
    sort_unique(*list);
  }
}

// The result is neither sorted nor free of duplicates; callers finish with sort_unique, as
// merge_changed_keys does. `into` and `other` must be different objects, because a vector cannot
// insert a range of itself.
void append_changed_keys(ChangedKeys& into, const ChangedKeys& other) {
  // insert grows the list geometrically; a reserve of the exact size here would move the whole list
  // at every call, and a batch appends once per mutation.
  const auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(into.columns, other.columns);
  append(into.metadata, other.metadata);
  append(into.values, other.values);
  append(into.derived, other.derived);
  append(into.subsets, other.subsets);
  append(into.multiscale, other.multiscale);
  append(into.maneuvers, other.maneuvers);
}

std::span<const std::string_view> revision_names() { return kRevisionNames; }

// Names without a counter are skipped silently, and a name given twice bumps its counter twice. In
// the access below, one star unwraps the optional and the other belongs to the pointer-to-member
// operator.
void bump_revisions(RevisionSnapshot& revisions, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto counter = counter_for(name)) bump_revision(revisions.**counter);
  }
}

// An unknown name gives 0, which a caller can't tell from a counter that stands at 0.
std::uint64_t revision_by_name(const RevisionSnapshot& revisions, std::string_view name) {
  const auto counter = counter_for(name);
  return counter ? revisions.**counter : 0;
}

// Any difference counts, whichever way the counter went. If the model revision goes from 4 to 5
// and the value revision from 2 to 3, the result is {"modelRevision", "valueRevision"}, in table
// order.
std::vector<std::string> changed_revision_names(const RevisionSnapshot& before, const RevisionSnapshot& after) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kRevisionNames.size(); ++i) {
    if (before.*kRevisionCounters[i] != after.*kRevisionCounters[i]) names.emplace_back(kRevisionNames[i]);
  }
  return names;
}

// The first seven table entries run from the model to the maneuver revision. Selection and
// projection come last and are left alone, so entries can't be moved across that border without
// changing what is bumped.
void bump_seven_revisions(RevisionSnapshot& revisions) {
  for (std::size_t i = 0; i < 7; ++i) bump_revision(revisions.*kRevisionCounters[i]);
}

// Commands not named here fall through to the three refresh effects; "finalizeOpenProjection" is
// one of them. A new command that needs a rebuild or recompute must therefore be added to a
// branch. An empty span means the result carries no effects at all.
std::span<const std::string_view> mutation_effect_types(std::string_view command) {
  if (one_of(command, {"closeLog", "removeLog", "clearLogs", "updateMeta", "shiftLogTime"})) return kWholeLogEffects;
  if (one_of(command, {"upsertLog", "applyLocationCleanup"})) return kNewRowsEffects;
  if (one_of(command, {"setValueColumn", "deleteValueColumn"})) return kValueColumnEffects;
  if (command == "deleteMultiscaleLevel") return kMultiscaleDeleteEffects;
  if (one_of(command, {"setMultiscaleLevel", "recomputeCommonOrigin"})) return {};
  return kRefreshEffects;
}

// Before and after are the same snapshot, and `changed` is not assigned here, only in
// build_mutation_result.
BrightwakeMutationResult unchanged_mutation_result(std::string_view command, const RevisionSnapshot& revisions) {
  BrightwakeMutationResult result;
  result.command = std::string(command);
  result.revisions.before = revisions;
  result.revisions.after = revisions;
  return result;
}

// A refusal is an unchanged result plus one warning. The code tells the reasons apart, while the
// message is the same for all of them. The log id and key may be empty when no single log is to
// blame, as in the projection mutations.
BrightwakeMutationResult not_applied_mutation_result(std::string_view command, const RevisionSnapshot& revisions,
                                                     std::string_view log_id, std::string_view key,
                                                     std::string_view code) {
  BrightwakeMutationResult result = unchanged_mutation_result(command, revisions);
  result.diagnostics.push_back(MutationDiagnostic{"warning", std::string(code), std::string(kMutationNotAppliedMessage),
                                                  std::string(log_id), std::string(key)});
  return result;
}

// Marks the result as changed without comparing anything, so callers must come here only after a
// real change. `before` has to be a copy taken before the first bump, or the list of changed
// revisions comes out empty.
BrightwakeMutationResult build_mutation_result(std::string_view command, const RevisionSnapshot& before,
                                                 const RevisionSnapshot& after, std::vector<std::string> log_ids,
                                                 ChangedKeys changed_keys) {
  BrightwakeMutationResult result;
  result.command = std::string(command);
  result.changed = true;
  // Both sorts must precede the lists built below: the effects copy the ids as they stand, and
  // all_keys needs sorted input.
  sort_unique(log_ids);
  sort_unique(changed_keys);
  result.revisions = RevisionChanges{before, after, changed_revision_names(before, after)};
  const std::span<const std::string_view> types = mutation_effect_types(command);
  // Every effect names the same logs and keys: one list of each, shared.
  const SharedTexts effect_log_ids(types.empty() ? std::vector<std::string>() : log_ids);
  // Commands without effects have no reader for the joined keys, so the merge is skipped for them.
  const SharedTexts keys(types.empty() ? std::vector<std::string>() : all_keys(changed_keys));
  const std::string reason = "mutation:" + std::string(command);
  result.effects.reserve(types.size());
  for (std::string_view type : types) result.effects.push_back(MutationEffect{std::string(type), effect_log_ids, keys, reason});
  // The moves come last because the shared lists above are made from copies of these two.
  result.changed_log_ids = std::move(log_ids);
  result.changed_keys = std::move(changed_keys);
  return result;
}

// The id always makes a list of one element, even when it is an empty text.
BrightwakeMutationResult build_mutation_result_for_log(std::string_view command, const RevisionSnapshot& before,
                                                         const RevisionSnapshot& after, std::string_view log_id,
                                                         ChangedKeys changed_keys) {
  return build_mutation_result(command, before, after, {std::string(log_id)}, std::move(changed_keys));
}

// Names all that a log holds, for mutations that touch it as a whole. Three sources feed the
// derived list: derived columns, derived groups and annotations. They arrive in no common order,
// hence the sort at the end.
ChangedKeys log_changed_keys(const ResidentLog& log) {
  ChangedKeys keys;
  for (const ResidentColumn& column : log.columns) {
    switch (column.kind) {
      case ColumnKind::core: keys.columns.push_back(column.key); break;
      case ColumnKind::value: keys.values.push_back(column.key); break;
      case ColumnKind::derived: keys.derived.push_back(column.key); break;
      case ColumnKind::subset: keys.subsets.push_back(column.key); break;
    }
  }
  const std::vector<std::string>& metadata = metadata_member_names(log.metadata);
  keys.metadata.insert(keys.metadata.end(), metadata.begin(), metadata.end());
  // Groups carry a prefix that sets them apart from derived columns: a group "a" becomes
  // "derivedGroups.a".
  for (const DerivedGroup& group : log.derived_groups) keys.derived.push_back("derivedGroups." + group.group);
  for (const PortableAnnotation& annotation : log.annotations) keys.derived.push_back(annotation.key);
  for (const ResidentMultiscaleValue& value : log.multiscale) keys.multiscale.push_back(value.key);
  if (log.maneuver_data) keys.maneuvers.emplace_back("maneuverData");
  sort_unique(keys);
  return keys;
}

// Every pointer must be non-null, as each is dereferenced unchecked. Duplicates pile up while
// appending and go in one final pass, so two logs that both have a column "x" give one "x".
ChangedKeys merge_changed_keys(std::span<const ResidentLogPtr> logs) {
  ChangedKeys merged;
  for (const ResidentLogPtr& log : logs) append_changed_keys(merged, log_changed_keys(*log));
  sort_unique(merged);
  return merged;
}

// Copies at most the first 48 items and gives no sign of a cut: 60 items yield 48, and 10 yield
// 10. A value that is not an array yields an empty list.
std::vector<json::Value> json_array_items(const json::Value& value) {
  constexpr std::size_t kMaxItems = 48;
  if (!value.is_array()) return {};
  const json::Array& items = value.as_array();
  return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), kMaxItems))};
}

}  // namespace bw::core
