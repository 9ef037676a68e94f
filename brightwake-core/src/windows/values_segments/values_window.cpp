// The values window: walks every open log's columns once, sums each key over the logs and
// describes it from the value registry.
#include "brightwake/core/windows/values_segments/values_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/session/list_orderings.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Comparing a with the room left above b avoids the wrap that testing a + b would meet. If the
// maximum were 255, a = 200 and b = 100 would give 200 > 155, hence 255.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Counts the bytes of the elements held, not the buffer's spare capacity. An absent buffer counts
// 0, and an empty one does too, since sizeof does not evaluate v[0].
std::uint64_t buffer_bytes(const TypedBuffer& buffer) {
  if (!buffer) return 0;
  return std::visit([](const auto& v) { return static_cast<std::uint64_t>(v.size() * sizeof(v[0])); }, *buffer);
}

std::uint64_t finite_count(const TypedColumn& values) {
  return std::visit(
      [](const auto& v) -> std::uint64_t {
        using T = std::decay_t<decltype(v[0])>;
        if constexpr (!std::is_floating_point_v<T>) {
          return v.size();  // every integer is finite
        } else {
          // x - x is 0 exactly when x is finite (NaN otherwise); blocks of a fixed length let the
          // compiler count several values at once.
          constexpr std::size_t kBlock = 16;
          std::uint64_t n = 0;
          std::size_t i = 0;
          for (; i + kBlock <= v.size(); i += kBlock) {
            std::uint32_t block = 0;
            // Infinity minus infinity is NaN as well, so infinities are left out along with NaN.
            // This relies on strict floating-point rules: under fast-math options a compiler may
            // fold x - x to 0 and count everything.
            for (std::size_t j = 0; j < kBlock; ++j) block += v[i + j] - v[i + j] == T(0) ? 1 : 0;
            n += block;
          }
          // Takes the values that do not fill a block: of 40 values, two blocks cover 32 and this
          // loop the last 8.
          for (; i < v.size(); ++i) n += v[i] - v[i] == T(0) ? 1 : 0;
          return n;
        }
      },
      values);
}

bool listed_in_derived_group(const ResidentLog& log, std::string_view key) {
  for (const DerivedGroup& group : log.derived_groups) {
    if (std::find(group.keys.begin(), group.keys.end(), key) != group.keys.end()) return true;
  }
  return false;
}

ValuesKeyColumn values_key_column(const ResidentLog& log, std::string_view key, const ResidentColumn& column) {
  ValuesKeyColumn out;
  out.log_id = log.log_id;
  out.change_only = column.storage_mode == StorageMode::piecewise_constant;
  // The column may have been resolved under another name than the key asked for, so the derived
  // groups are searched for both.
  out.derived = column.kind == ColumnKind::derived || listed_in_derived_group(log, key) ||
                listed_in_derived_group(log, column.key);
  out.length = column.row_count;
  out.resident = column.resident();
  if (out.resident) {
    // A change-based column counts all its stored entries, a dense one only its finite values. The
    // values are dereferenced only for a resident column; otherwise the count and bytes keep their
    // defaults.
    out.stored_count = out.change_only ? typed_column_length(*column.values) : finite_count(*column.values);
    out.bytes = saturating_sum(buffer_bytes(column.values),
                               saturating_sum(buffer_bytes(column.indexes), buffer_bytes(column.timestamps)));
  }
  return out;
}

// Neither flag set gives the same text as the second alone. For storage, dense alone gives
// "dense", both give "mixed", and anything else "change_based".
std::string_view category_text(bool first, bool second, std::string_view first_only, std::string_view second_or_neither,
                     std::string_view both) {
  if (!first) return second_or_neither;
  return second ? both : first_only;
}

// Names come out in the order of this array, whatever the definition: change_only with absolute
// gives "changeonly", "absolute".
std::vector<std::string> definition_flags(const ValueDefinition& d) {
  const std::pair<bool, std::string_view> flags[] = {
      {d.change_only, "changeonly"}, {d.wind_recalc, "windrecalc"}, {d.calc_travel, "travel"},
      {d.calc_changes, "changes"},   {d.calc_rate, "rate"},         {d.is360_degrees, "360"},
      {d.absolute, "absolute"}};
  std::vector<std::string> out;
  for (const auto& [set, name] : flags) {
    if (set) out.emplace_back(name);
  }
  return out;
}

}  // namespace

// An empty result means the request passed. The build dereferences the parsed speed unit on the
// strength of the check made here.
CoreError validate_values_window_request(const ValuesWindowRequest& request) {
  WindowRequestChecks checks("values_window");
  checks.check_contract(kValuesWindowRequestContract, request.contract_name, "Values", kValuesWindowRequestVersion,
                        request.contract_version);
  if (!parse_speed_unit(request.speed_unit)) checks.fail("values_window_speed_unit", std::string(kSpeedUnitMessage));
  return std::move(checks).take();
}

// Call it once per log and key: the log id is appended without a duplicate check, and points and
// bytes are added each time. The flags are only ever set, so a pair that ends with both true means
// the logs differ.
void accumulate_values_key(ValueKeySummary& summary, const ValuesKeyColumn& column) {
  summary.log_ids.emplace_back(column.log_id);
  (column.change_only ? summary.change_based : summary.dense) = true;
  (column.derived ? summary.derived : summary.not_derived) = true;
  (column.resident ? summary.resident : summary.deferred) = true;
  summary.points = saturating_sum(summary.points, column.length);
  summary.memory_bytes = saturating_sum(summary.memory_bytes, column.bytes);
  // The stored total only counts while every log so far holds the key in memory.
  if (!column.resident) {
    // Once reset, the total stays empty, because the size test below matches only the first log.
    // Stored counts of 5, then a deferred log, then 7 end with no total rather than 7 or 12.
    summary.stored.reset();
  } else if (summary.log_ids.size() == 1) {
    summary.stored = column.stored_count;
  } else if (summary.stored) {
    summary.stored = saturating_sum(*summary.stored, column.stored_count);
  }
}

std::vector<ValuesWindowRow> values_rows_from_key_summaries(const ValueKeySummaries& summaries,
                                                            const ResidentSession& session,
                                                            std::string_view speed_unit) {
  std::vector<ValuesWindowRow> rows;
  rows.reserve(summaries.size());
  // Rows keep the iteration order of the summaries; nothing sorts them afterwards.
  for (const auto& [key, summary] : summaries) {
    ValuesWindowRow row;
    const std::optional<ValueDefinition> definition = value_definition_for_key(session, key);
    row.log_ids = summary.log_ids;
    row.log_count = summary.log_ids.size();
    row.key = key;
    row.display_name = definition ? trimmed_or_default(definition->show_name, key) : key;
    // A speed shows its unit also without a registry row.
    row.units = metric_speed_by_row_units(session, key,
                                          definition ? *definition : session.value_registry->default_definition,
                                          speed_unit, KmhKeys::converted)
                    .units;
    // Without a registry definition the point mode and flags keep their defaults, and the row is
    // marked as not defined.
    if (definition) {
      row.point_mode = definition->point_mode;
      row.flags = definition_flags(*definition);
    }
    row.storage = category_text(summary.dense, summary.change_based, "dense", "change_based", "mixed");
    row.derived = category_text(summary.derived, summary.not_derived, "yes", "no", "mixed");
    row.residency = category_text(summary.resident, summary.deferred, "resident", "deferred", "mixed");
    row.points = summary.points;
    row.stored_count = summary.stored;
    row.memory_bytes = summary.memory_bytes;
    row.defined = definition.has_value();
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<ValuesWindowPayload, CoreError> build_values_window_payload(const ResidentSession& session,
                                                                   const ValuesWindowRequest& request,
                                                                   Executor& executor) {
  CoreError failures = validate_values_window_request(request);
  if (!failures.empty()) return fail(std::move(failures));
  const std::string_view speed_unit = *parse_speed_unit(request.speed_unit);

  ValuesWindowPayload payload;
  payload.model_revision = session.revisions.model_revision;
  const std::vector<WindowLog> logs = window_logs(session, default_fleet_role_scope());
  // Counting a log's stored values reads its columns whole: each log on a part, summed in log order.
  std::vector<std::vector<std::pair<std::string_view, ValuesKeyColumn>>> log_keys(logs.size());
  run_window_items(executor, logs.size(), [&](std::size_t i) {
    const ResidentLog& log = *logs[i].log;
    // These views point into the session's column keys, and log_keys holds on to them after the
    // parallel step, so the columns must stay put until the summaries have copied the keys.
    std::vector<std::string_view> keys;
    for (const ResidentColumn& column : log.columns) keys.push_back(column.key);
    std::sort(keys.begin(), keys.end());
    // Several columns can share a key, and unique removes only neighbours, hence the sort. Without
    // this a log would be counted twice for one key.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::string_view key : keys) {
      const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
      if (column != nullptr) log_keys[i].emplace_back(key, values_key_column(log, key, *column));
    }
  });
  ValueKeySummaries summaries;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const ResidentLog& log = *logs[i].log;
    payload.log_options.push_back({log.log_id, display_name_or_unnamed(log.metadata.team_name)});
    for (const auto& [key, column] : log_keys[i]) {
      // Looks up by view first, so a string is allocated only the first time a key appears.
      auto at = summaries.find(key);
      if (at == summaries.end()) at = summaries.emplace(std::string(key), ValueKeySummary{}).first;
      accumulate_values_key(at->second, column);
    }
  }
  payload.rows = values_rows_from_key_summaries(summaries, session, speed_unit);

  std::vector<std::pair<std::string, ValuesWindowLogOption>> options;
  options.reserve(payload.log_options.size());
  for (ValuesWindowLogOption& option : payload.log_options) {
    // The sort name is worked out once per option rather than in each comparison. std::move is
    // only a cast here: the label is read before emplace_back moves the option.
    options.emplace_back(values_log_option_sort_name(option.label), std::move(option));
  }
  // The log id settles equal names, so the order does not depend on std::sort, which is not
  // stable.
  std::sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
    return values_log_option_before(a.first, a.second.log_id, b.first, b.second.log_id);
  });
  // The options were moved out above, so each slot is refilled; both vectors have the same length.
  for (std::size_t i = 0; i < options.size(); ++i) payload.log_options[i] = std::move(options[i].second);
  return payload;
}

}  // namespace bw::core
