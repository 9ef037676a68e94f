// Automatically derived values: plan every derived column on the session as it is, then add the
// registry rows and commit the columns on one working copy that replaces the session only when the
// batch commits.
#include "brightwake/core/session/auto_derived.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "brightwake/core/wind/derived_value_kernels.h"
#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/mutation_checks.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/wind/wind_source_column.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kDefaultReason = "auto-derived";
// Endings that mark a column as already derived, so it is not taken as a base again. They are
// plain endings with no separator, so a key such as turnrate is passed over too.
constexpr std::array<std::string_view, 4> kDerivedSuffixes = {"travel", "changes", "chrate", "rate"};
// Minimum time between turning points when the registry row gives no finite one.
constexpr double kDefaultChangeMinTimeMs = 1000;

struct ModeSpec {
  AutoDerivedMode mode;
  std::string_view suffix;
  std::string_view name_suffix;  // appended to the show name
  std::string_view units_suffix;
  bool smoothable;
  bool round_numbers_only;
};
// Looked up by the numeric value of the mode, so the rows must stand in the order of the enum's
// values. This order is also the order in which one base's columns are computed.
constexpr std::array<ModeSpec, 3> kModes = {{
    {AutoDerivedMode::travel, "travel", " TR", "/min", true, false},
    {AutoDerivedMode::changes, "changes", " CH", "", false, true},
    {AutoDerivedMode::rate, "chrate", "RT", "/s", true, false},
}};

bool enables(const ValueDefinition& d, AutoDerivedMode mode) {
  switch (mode) {
    case AutoDerivedMode::travel: return d.calc_travel;
    case AutoDerivedMode::changes: return d.calc_changes;
    case AutoDerivedMode::rate: return d.calc_rate;
  }
  return false;
}

bool enables_any(const ValueDefinition& d) { return d.calc_travel || d.calc_changes || d.calc_rate; }

// One computed column waiting for the commit. The planning loop fills it from the live session;
// the commit reads it for the registry row first and then moves its key and values into the batch.
struct DerivedColumnPlan {
  std::string source_key;
  std::string output_key;
  std::vector<float> values;
  std::uint64_t valid_count = 0;
  std::uint64_t log_handle = 0;
  AutoDerivedMode mode = AutoDerivedMode::travel;
};

std::vector<std::string> split_segments(std::string_view key) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = key.find('_', start);
    out.emplace_back(key.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string join_segments(const std::vector<std::string>& segments) {
  std::string out;
  for (const std::string& s : segments) {
    if (!out.empty()) out += '_';
    out += s;
  }
  return out;
}

// Keeps the order of the calls, which matters because the aliases are tried in list order and the
// first fit wins.
void push_normalized_unique_key(std::vector<std::string>& list, std::string_view key) {
  std::string normalised = normalize_value_key(key);
  if (normalised.empty() || std::find(list.begin(), list.end(), normalised) != list.end()) return;
  list.push_back(std::move(normalised));
}

// The definition that says what K's derived columns are: its own, else that of a key its
// windward/leeward segments stand for.
std::optional<ValueDefinition> definition_for_base(const ResidentSession& session, const std::string& key) {
  // An own definition with no calculation enabled does not end the search; an alias that enables
  // one can still supply it. For a_ww the aliases tried include a and a_port.
  if (auto own = value_definition_for_key(session, key); own && enables_any(*own)) return own;
  if (!has_wind_side_segment(key)) return std::nullopt;
  for (const std::string& alias : wind_side_alias_keys(key)) {
    if (alias == key) continue;
    if (auto d = value_definition_for_key(session, alias); d && enables_any(*d)) return d;
  }
  return std::nullopt;
}

// The first two characters of a UTF-8 text.
std::string_view first_two_characters(std::string_view text) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls at the
    // third leading byte, so a text of one two-byte and two one-byte characters is cut after byte
    // 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == 2) return text.substr(0, i);
  }
  return text;
}

// Starts from the source value's row, or from the registry's default, so whatever is not
// overwritten below is inherited. It reads session and not the working registry, so rows added
// earlier in the same run have no influence.
ValueDefinition derived_registry_row(const ResidentSession& session, const DerivedColumnPlan& plan) {
  ValueDefinition row;
  if (auto base = value_definition_for_key(session, plan.source_key)) {
    row = std::move(*base);
  } else {
    row = session.value_registry->default_definition;
    row.key = plan.source_key;
    row.show_name = plan.source_key;
  }
  const std::string name = non_empty_trimmed_or(row.show_name, plan.source_key);
  const std::string units(trim(row.units));
  std::string abbreviation;
  // A given abbreviation of spd becomes SP, and travel makes it SPTR. Without one, the first two
  // ASCII letters or digits of the key serve, so a_b1 gives AB.
  if (const std::string_view given = trim(row.abbreviation); !given.empty()) {
    abbreviation = to_upper(first_two_characters(given));
  } else {
    for (char c : plan.source_key) {
      if (abbreviation.size() == 2) break;
      if (is_ascii_alnum(c)) abbreviation += ascii_upper_char(c);
    }
    if (abbreviation.empty()) abbreviation = "VA";
  }
  const ModeSpec& spec = kModes[static_cast<std::size_t>(plan.mode)];
  row.key = plan.output_key;
  row.point_mode = "normal";
  row.digits_show = 2;
  // Cleared so that the derived value does not itself ask for derived columns.
  row.calc_travel = row.calc_changes = row.calc_rate = false;
  row.is360_degrees = false;
  row.show_name = name + std::string(spec.name_suffix);
  row.abbreviation = abbreviation + (plan.mode == AutoDerivedMode::travel    ? "TR"
                                     : plan.mode == AutoDerivedMode::changes ? "CH"
                                                                             : "RT");
  // A source in kn gives kn/min for travel and kn/s for rate; the changes column has ch/min
  // whatever units its source has.
  row.units = plan.mode == AutoDerivedMode::changes ? std::string("ch/min") : units + std::string(spec.units_suffix);
  if (plan.mode == AutoDerivedMode::travel) row.compare_mode = "lower";
  set_extension_field(row, "issmoothable", spec.smoothable ? "true" : "false");
  set_extension_field(row, "isonlyroundnumber", spec.round_numbers_only ? "true" : "false");
  return row;
}

}  // namespace

const json::RecordSpec& AutoDerivedRequest::json_record() {
  using json::field;
  using R = AutoDerivedRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("AutoDerivedRequest", {
                                                                      field("contractName", &R::contract_name),
                                                                      field("contractVersion", &R::contract_version),
                                                                      field("logHandles", &R::log_handles).defaulted(),
                                                                      field("scope", &R::scope).defaulted(),
                                                                      field("baseKeys", &R::base_keys).defaulted(),
                                                                      field("modes", &R::modes).defaulted(),
                                                                      field("reason", &R::reason).defaulted(),
                                                                  });
  return record_spec;
}

std::string non_empty_trimmed_or(std::string_view text, std::string_view fallback) {
  const std::string_view trimmed = trim(text);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

std::string auto_derived_reason(std::string_view reason) { return non_empty_trimmed_or(reason, kDefaultReason); }

// Turns free text into the last part of a transaction id. ASCII letters, digits and underscores
// stay, each other character becomes one hyphen, and hyphens are cut from the two ends only, so
// "(a, b)" becomes "a--b".
std::string transaction_reason_slug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // One hyphen per character: the continuation bytes of a UTF-8 sequence add none.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    out.push_back(is_ascii_alnum(c) || c == '_' ? c : '-');
  }
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

// Compares whole segments, case included: a_ww matches, awwb does not.
bool has_wind_side_segment(std::string_view key) {
  for (const std::string& segment : split_segments(key)) {
    if (segment == "ww" || segment == "lw") return true;
  }
  return false;
}

bool is_wind_dependent_key(std::string_view key, const ValueDefinition& definition) {
  if (definition.wind_recalc || has_wind_side_segment(key)) return true;
  const std::string lower = ascii_lower(key);
  // Catches keys that carry the words inside a segment, such as wwlw, which the segment test above
  // misses; here case is ignored.
  return lower.find("windward") != std::string::npos || lower.find("wwlw") != std::string::npos;
}

// Lists the keys a windward or leeward key may stand for, itself first. Before normalising, a_ww
// gives a_ww, a, a_port, a_stbd, a_starboard, a_p, a_s, aport, astbd and astarboard. Duplicates
// and empty results drop out, and a key without a side segment yields just itself.
std::vector<std::string> wind_side_alias_keys(std::string_view key) {
  std::vector<std::string> out;
  push_normalized_unique_key(out, key);
  if (out.empty() || !has_wind_side_segment(key)) return out;
  const std::vector<std::string> segments = split_segments(key);
  const auto is_side = [](const std::string& s) { return s == "ww" || s == "lw"; };
  std::vector<std::string> kept;
  for (const std::string& s : segments) {
    if (!is_side(s)) kept.push_back(s);
  }
  push_normalized_unique_key(out, join_segments(kept));
  for (std::string_view replacement : {"port", "stbd", "starboard", "p", "s"}) {
    std::vector<std::string> replaced = segments;
    for (std::string& s : replaced) {
      if (is_side(s)) s = replacement;
    }
    push_normalized_unique_key(out, join_segments(replaced));
  }
  if (key.ends_with("_ww") || key.ends_with("_lw")) {
    const std::string_view stem = key.substr(0, key.size() - 3);
    for (std::string_view side : {"port", "stbd", "starboard"}) push_normalized_unique_key(out, std::string(stem) + std::string(side));
  }
  return out;
}

// Names match without regard to case, and a matched field keeps its own spelling and place, so a
// row inherited from the source gets no second entry.
void set_extension_field(ValueDefinition& row, std::string_view name, std::string_view value) {
  for (ValueExtensionField& f : row.extension_fields) {
    if (ascii_iequals(f.name, name)) {
      f.value = std::string(value);
      return;
    }
  }
  row.extension_fields.push_back({std::string(name), std::string(value)});
}

// Averages the positive steps between neighbouring timestamps, in milliseconds, and turns the mean
// into whole hertz. Steps of 100 give 10; a mean step of 4000 gives 0.25, which rounds to 0 and is
// raised to 1. One is also the answer when no step counts, as with a single row.
double sample_frequency_hz(const ResidentColumn& ts, std::uint64_t rows) {
  SourceCursor t(resident_source_column(&ts));
  double sum = 0;
  std::uint64_t count = 0;
  double previous = rows > 0 ? t.at(0) : NAN;
  for (std::uint64_t i = 1; i < rows; ++i) {
    const double current = t.at(i);
    if (std::isfinite(previous) && std::isfinite(current)) {
      const double dt = current - previous;
      if (dt > 0 && std::isfinite(dt)) {
        sum += dt;
        ++count;
      }
    }
    // Set even when current is not finite, so a step is not measured across a hole: 0, 100, NaN,
    // 300 counts only the first 100.
    previous = current;
  }
  if (count == 0 || !std::isfinite(sum) || !(sum > 0)) return 1;
  const double mean = sum / static_cast<double>(count);
  if (mean == 0 || std::isinf(mean)) return 1;
  return std::max(round_half_away(1000.0 / mean), 1.0);
}

// After the checks the order is fixed: load deferred columns, compute the series, add registry
// rows, apply the batch. Empty lists of log handles, base keys or modes set no limit. Hydration is
// given the session itself, before the copy is made, so a later failure does not undo what it
// loaded.
Result<BrightwakeAutoDerivedResult, CoreError> compute_auto_derived(ResidentSession& session,
                                                                    const AutoDerivedRequest& request) {
  const Clock::time_point started = Clock::now();
  CoreError problems;
  if (request.contract_name != kAutoDerivedRequestContractName) {
    problems.push_back(core_error_with_detail(
        "auto_derived_contract_name",
        "Expected " + std::string(kAutoDerivedRequestContractName) + ", got " + request.contract_name));
  }
  if (request.contract_version != kAutoDerivedRequestContractVersion) {
    problems.push_back(core_error_with_detail("auto_derived_contract_version",
                                              "Expected auto-derived version " +
                                                  std::to_string(kAutoDerivedRequestContractVersion) + ", got " +
                                                  std::to_string(request.contract_version)));
  }
  const std::set<std::uint64_t> requested(request.log_handles.begin(), request.log_handles.end());
  for (std::uint64_t handle : requested) {
    if (session.log_for_handle(handle) == nullptr) {
      problems.push_back(core_error_with_detail("auto_derived_log_not_found",
                                                "Resident log handle " + std::to_string(handle) + " was not found"));
    }
  }
  if (!problems.empty()) return fail(std::move(problems));

  BrightwakeAutoDerivedResult result;
  result.scope = request.scope;
  result.reason = auto_derived_reason(request.reason);
  const RevisionSnapshot before = session.revisions;
  std::vector<std::uint64_t> handles(requested.begin(), requested.end());
  if (handles.empty()) {
    for (std::uint64_t handle : session.log_order) {
      // The planning loop dereferences the log of each handle without a check, so only handles
      // that resolve may enter.
      if (session.log_for_handle(handle) != nullptr) handles.push_back(handle);
    }
  }
  std::set<std::string> base_filter;
  for (const std::string& key : request.base_keys) {
    if (std::string n = normalize_value_key(key); !n.empty()) base_filter.insert(std::move(n));
  }
  const std::set<AutoDerivedMode> mode_filter(request.modes.begin(), request.modes.end());

  std::vector<CalculationTimingEntry> timings;
  Status loaded;
  // With base keys given, just those are requested, for each log; otherwise all deferred columns
  // of these logs. This must come before the planning loop, which reads the values.
  if (!base_filter.empty()) {
    std::vector<ValueColumnRequest> loads;
    for (std::uint64_t handle : handles) {
      for (const std::string& key : base_filter) loads.push_back({handle, key, std::nullopt});
    }
    loaded = hydrate_value_columns(session, loads);
  } else {
    loaded = hydrate_all_deferred_columns(session, handles);
  }
  if (!loaded) return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
  timings.push_back(
      new_calculation_timing_entry("derived_source_hydration", {}, std::nullopt, 0, since_ms(started), "exclusive"));

  std::vector<DerivedColumnPlan> plan;
  std::map<std::uint64_t, AutoDerivedLogOutput> outputs;
  for (std::uint64_t handle : handles) {
    const ResidentLog& log = *session.log_for_handle(handle);
    const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
    // One log without timestamps fails the whole request; at this point no column has been
    // committed for any other log.
    if (ts == nullptr) {
      return fail(boxed_core_error_owned("auto_derived_timestamps_missing",
                                   "Log " + log.log_id + " has no resident timestamp column"));
    }
    const std::uint64_t n = log.length;
    const double frequency = sample_frequency_hz(*ts, n);
    // A set, because several columns can normalise to one key; it is then derived once per log,
    // and in key order.
    std::set<std::string> candidates;
    for (const ResidentColumn& column : log.columns) {
      if (column.kind == ColumnKind::core) continue;
      std::string key = normalize_value_key(column.key);
      if (key.empty()) continue;
      if (std::any_of(kDerivedSuffixes.begin(), kDerivedSuffixes.end(),
                      [&](std::string_view s) { return key.ends_with(s); })) {
        continue;
      }
      if (!base_filter.empty() && !base_filter.contains(key)) continue;
      candidates.insert(std::move(key));
    }
    for (const std::string& key : candidates) {
      const std::optional<ValueDefinition> definition = definition_for_base(session, key);
      if (!definition) continue;
      if (request.scope == AutoDerivedScope::wind_dependent && !is_wind_dependent_key(key, *definition)) continue;
      std::vector<AutoDerivedMode> modes;
      for (const ModeSpec& spec : kModes) {
        // A mode needs both: the definition enables it and the request does not exclude it. Asking
        // for a mode the definition leaves off yields nothing.
        if (enables(*definition, spec.mode) && (mode_filter.empty() || mode_filter.contains(spec.mode))) {
          modes.push_back(spec.mode);
        }
      }
      if (modes.empty()) continue;
      const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
      if (column == nullptr) continue;
      // Settings that are not finite fall back to a peak of 1.0 and a time of 1000 ms. A finite
      // time is rounded to a whole number and kept from going below 0, so -50 becomes 0.
      const ChangeMarkerSettings settings{
          std::isfinite(definition->change_min_peak) ? definition->change_min_peak : 1.0,
          std::isfinite(definition->change_min_time_ms)
              ? std::max(round_half_away(definition->change_min_time_ms), 0.0)
              : kDefaultChangeMinTimeMs,
          frequency};
      const bool angles = definition->is360_degrees;
      const WindSourceColumn times = resident_source_column(ts);
      const WindSourceColumn values = resident_source_column(column);
      AutoDerivedLogOutput& output = outputs[handle];
      output.log_handle = handle;
      output.log_id = log.log_id;
      for (AutoDerivedMode mode : modes) {
        const Clock::time_point stage = Clock::now();
        DerivedSeries series = mode == AutoDerivedMode::travel ? derive_travel_series(n, times, values, angles)
                               : mode == AutoDerivedMode::rate ? derive_rate_series(n, times, values, angles)
                                                               : derive_changes_series(n, times, values, settings, angles);
        // Base key a gives achrate for rate; the ending is in kDerivedSuffixes, so a later run
        // leaves that column out of its candidates.
        std::string output_key = key + std::string(kModes[static_cast<std::size_t>(mode)].suffix);
        timings.push_back(
            new_calculation_timing_entry("derived_value", {output_key}, log.log_id, n, since_ms(stage), "exclusive"));
        output.output_keys.push_back(output_key);
        output.point_counts_by_key[output_key] = series.count;
        plan.push_back({key, std::move(output_key), std::move(series.values), series.count, handle, mode});
      }
      output.computed_base_keys.push_back(key);
    }
  }
  for (auto& [handle, output] : outputs) {
    for (auto* list : {&output.computed_base_keys, &output.output_keys}) {
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    result.outputs.push_back(std::move(output));
  }

  // Nothing to derive is a success: no copy is made and both revision snapshots are the same.
  if (plan.empty()) {
    result.revisions = RevisionChanges{before, before, {}};
    result.diagnostics.push_back(
        record_wind_operation_timing("computeAutoDerived", since_ms(started), std::move(timings)));
    return result;
  }

  const Clock::time_point commit_started = Clock::now();
  ResidentSession copy = session;
  // The registry sits behind a shared pointer, so copying the session copies just the pointer.
  // Without its own registry here, added rows would show in the live session before the commit.
  auto registry = std::make_shared<ValueRegistry>(*copy.value_registry);
  std::set<std::string> added;
  for (const DerivedColumnPlan& entry : plan) {
    // A key that already has a row keeps it; this also covers the same output key planned for a
    // second log.
    if (registry->key_index.contains(entry.output_key)) continue;
    registry->rows.push_back(derived_registry_row(session, entry));
    registry->key_index[entry.output_key] = registry->rows.size() - 1;
    added.insert(entry.output_key);
  }
  copy.value_registry = std::move(registry);
  // Raised once however many rows were added, and not at all when every key was known.
  if (!added.empty()) {
    bump_revision(copy.revisions.model_revision);
    bump_revision(copy.revisions.value_revision);
  }
  AtomicMutationBatchRequest batch;
  batch.contract_name = std::string(kAtomicBatchRequestContractName);
  batch.contract_version = kAtomicBatchRequestContractVersion;
  batch.transaction_id = "auto-derived:" + std::to_string(copy.revisions.model_revision) + ":" +
                         transaction_reason_slug(result.reason);
  // Taken from the copy after the raise above. The batch compares it with the copy's own revision,
  // so the one from before would be refused as stale when rows were added.
  batch.expected_model_revision = copy.revisions.model_revision;
  batch.mutations.reserve(plan.size());
  for (DerivedColumnPlan& entry : plan) {
    // Moves key and values out of the plan, so the registry loop has to be finished by now.
    batch.mutations.push_back(
        set_derived_column_request(entry.log_handle, std::move(entry.output_key), std::move(entry.values)));
  }
  auto committed = apply_atomic_mutation_batch(copy, std::move(batch));
  // A batch that fails its checks returns its own error; a batch refused on the way is reported as
  // a rollback with the failing command and code. In both cases the copy, new registry rows
  // included, is dropped.
  if (!committed) return committed.failure();
  if (!committed->committed) {
    std::optional<RollbackPoint> failing;
    if (committed->failure) failing = RollbackPoint{committed->failure->command, committed->failure->code};
    return fail(boxed_core_error_owned("auto_derived_atomic_rollback",
                                 rolled_back_message("Auto-derived mutation batch", failing)));
  }
  // The first point at which the derived columns and rows reach the caller's session.
  session = std::move(copy);
  timings.push_back(new_calculation_timing_entry("derived_registry_atomic_commit", {}, std::nullopt, 0,
                                                 since_ms(commit_started), "exclusive"));
  result.revisions = RevisionChanges{before, session.revisions, changed_revision_names(before, session.revisions)};
  result.mutation_batch = std::move(committed).value();
  result.registry_keys_added.assign(added.begin(), added.end());
  result.diagnostics.push_back(record_wind_operation_timing("computeAutoDerived", since_ms(started), std::move(timings)));
  return result;
}

}  // namespace bw::core
