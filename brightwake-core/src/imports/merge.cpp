// Merge of parsed import sources and the metadata of the merged log.
#include "brightwake/core/imports/merge.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/vkx/vkx.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Joins the rows of several parsed sources into one log ordered by time. Rows are first handled as
// light source-and-row references, which are sorted and screened for exact duplicates; only the
// survivors are read into columns. The value names are the union of those of all sources, each
// stored either with one value per row or as a change series. The metadata starts from the first
// source, takes in start events and merge counts, and is patched last. The order of the sources
// matters, as it settles equal times and decides which duplicate stays.
struct Candidate {
  std::uint32_t source;
  std::uint32_t row;
  // The row's time when it is finite; rows without one sort after the others.
  double time;
  bool timed;
};

// The five fields that make two rows exact duplicates; NaN fields compare equal, -0 equals +0.
struct RowKey {
  // These hold bit patterns, with 0 for a missing value. The bits in `missing` keep a row without
  // a latitude from equalling one whose latitude really is 0.
  std::uint64_t time, lat, lon;
  std::uint32_t sog, cog;
  std::uint8_t missing;  // one bit per field that is "nan"
  bool operator==(const RowKey&) const = default;
};

// Mixes in exactly the fields that operator== compares, so equal keys hash alike; different keys
// with the same hash are told apart by operator==.
struct RowKeyHash {
  std::size_t operator()(const RowKey& k) const {
    std::uint64_t h = k.time * 0x9E3779B97F4A7C15ull;
    h ^= k.lat + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= k.lon + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= (static_cast<std::uint64_t>(k.sog) << 32 | k.cog) + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ k.missing);
  }
};

// Each caller passes its own bit, so a row lacking only its latitude ends with `missing` at 2.
// Both zeros are turned into +0 because their bit patterns differ although they compare equal.
std::uint64_t f64_key(std::optional<double> v, std::uint8_t bit, std::uint8_t& missing) {
  if (!v || !std::isfinite(*v)) {
    missing |= bit;
    return 0;
  }
  return std::bit_cast<std::uint64_t>(*v == 0.0 ? 0.0 : *v);
}

// Makes no test for finiteness, unlike f64_key: a NaN passed in would be keyed by its bits and not
// by the missing flag, so callers hand over nullopt for it.
std::uint32_t f32_key(std::optional<float> v, std::uint8_t bit, std::uint8_t& missing) {
  if (!v) {
    missing |= bit;
    return 0;
  }
  return std::bit_cast<std::uint32_t>(*v == 0.0f ? 0.0f : *v);
}

// An unsigned value above the signed 64-bit range gives nullopt instead of turning negative, as
// does a field that is missing or not an integer.
std::optional<std::int64_t> i64_field(const json::Value& v, std::string_view key) {
  const json::Value* f = v.find(key);
  if (!f) return std::nullopt;
  if (f->is_signed()) return f->as_signed();
  if (f->is_unsigned() && f->as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(f->as_unsigned());
  }
  return std::nullopt;
}

// Start events of all sources: lists joined, sorted by their time field, repeats removed, earliest
// default start set kept.
void merge_imported_start_events(json::Value& m, const std::vector<ParsedImportSource>& sources) {
  struct List {
    const char* name;
    const char* sort_key;
    // When true, an item is a repeat only if it equals the last kept one as a whole; when false,
    // an equal sort field is enough. Two "events" at ts 100 become one even if their other members
    // differ, while two such "manual" items both stay.
    bool whole_value_repeat;
    json::Array items;
  };
  List lists[] = {{"manual", "ts", true, {}}, {"events", "ts", false, {}}, {"raceSense", "startTime", false, {}},
                  {"lineSets", "startTime", true, {}}};
  bool any = false;
  std::optional<json::Value> best;
  for (const auto& source : sources) {
    const json::Value* events = source.log.meta.find("importedStartEvents");
    if (!events || !events->is_object()) continue;
    any = true;
    for (auto& list : lists) {
      const json::Value* items = events->find(list.name);
      if (items && items->is_array()) list.items.insert(list.items.end(), items->as_array().begin(), items->as_array().end());
    }
    const json::Value* set = events->find("defaultStartSet");
    if (!set) continue;
    auto start = i64_field(*set, "startTime");
    if (!start) continue;
    auto best_start = best ? i64_field(*best, "startTime") : std::nullopt;
    // The strict comparison lets the earlier source win when start times are equal. A set without
    // a readable startTime never gets this far.
    if (!best_start || *best_start > *start) best = *set;
  }
  // If no source has start events, the metadata is left untouched. Otherwise all four lists are
  // written, empty ones included.
  if (!any || !m.is_object()) return;
  json::Object merged;
  for (auto& list : lists) {
    // An item without a readable time sorts as 0. The stable sort leaves equal times in source
    // order, so the first source's item is the one kept among repeats.
    std::stable_sort(list.items.begin(), list.items.end(), [&](const json::Value& a, const json::Value& b) {
      return i64_field(a, list.sort_key).value_or(0) < i64_field(b, list.sort_key).value_or(0);
    });
    json::Array kept;
    for (auto& item : list.items) {
      if (!kept.empty()) {
        // Only the last kept item is compared: A, B, A at one time keeps all three.
        if (list.whole_value_repeat && item == kept.back()) continue;
        if (!list.whole_value_repeat) {
          // Any JSON integer counts, one past the signed 64-bit range too, compared exactly.
          const json::Value* t = item.find(list.sort_key);
          const json::Value* last = kept.back().find(list.sort_key);
          if (t && last && t->is_integer() && *t == *last) continue;
        }
      }
      kept.push_back(std::move(item));
    }
    merged.insert(list.name, std::move(kept));
  }
  merged.insert("defaultStartSet", best ? *best : json::Value());
  m.as_object().insert("importedStartEvents", std::move(merged));
  if (best) {
    // Can be dereferenced because a set becomes `best` only after its startTime was read.
    auto start = *i64_field(*best, "startTime");
    auto held = i64_field(m, "raceStartTime");
    // The race start only moves earlier: with 500 held, a start of 400 replaces it, while 300 held
    // stays.
    if (!held || *held > start) m.as_object().insert("raceStartTime", start);
  }
}

}  // namespace

// Fails for an empty source list and when the sources have no rows between them. Rows without a
// time or position are not rejected; they go only when they duplicate another row.
Result<CanonicalImportRecord> merge_parsed_import_sources(std::vector<ParsedImportSource> sources,
                                                          std::optional<json::Value> output_metadata_patch) {
  if (sources.empty()) return fail("Native import merge requires at least one parsed source.");

  // A source's rows are 0 to its row count - 1 whatever its byte fields hold: a row past their end
  // has no time or position (NaN), and sorts last.
  std::vector<std::uint32_t> rows_of(sources.size());
  for (std::size_t s = 0; s < sources.size(); ++s) rows_of[s] = sources[s].log.rowCount;

  // The ordered set removes repeats and sorts the names, so the column order does not depend on
  // the order of the sources.
  std::set<std::string> union_set;
  for (const auto& source : sources) {
    for (const auto& name : source.log.schemaColumns) {
      std::string key = clean_csv_header(name);
      if (!key.empty() && !is_core_track_column(key)) union_set.insert(std::move(key));
    }
  }
  const std::vector<std::string> names(union_set.begin(), union_set.end());
  std::unordered_map<std::string, std::size_t> index_of;
  for (std::size_t i = 0; i < names.size(); ++i) index_of[names[i]] = i;
  std::vector<bool> has_dense(names.size(), false), has_series(names.size(), false);
  for (const auto& source : sources) {
    for (const auto& c : source.log.valueColumns) {
      if (auto it = index_of.find(clean_csv_header(c.key)); it != index_of.end()) has_dense[it->second] = true;
    }
    for (const auto& c : source.log.changeSeries) {
      if (auto it = index_of.find(clean_csv_header(c.key)); it != index_of.end()) has_series[it->second] = true;
    }
  }
  // One source with a plain column makes the name dense for the whole log. If A holds it as a
  // change series and B as a column, A's values are filled in row by row. A name with neither kind
  // of data becomes a dense column of absent values.
  std::vector<bool> change_only(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) change_only[i] = !has_dense[i] && has_series[i];

  std::vector<std::unordered_map<std::string, std::vector<std::optional<float>>>> expanded;
  expanded.reserve(sources.size());
  std::uint32_t skipped_total = 0;
  std::uint64_t source_row_total = 0;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    expanded.push_back(expand_change_columns_by_row(sources[s].log));
    skipped_total = bw::saturating_add_u32(skipped_total, skipped_invalid_core_count(sources[s].log.diagnostics));
    source_row_total = bw::saturating_add_u64(source_row_total, rows_of[s]);
  }

  std::vector<Candidate> candidates;
  // The cap matters where size_t is narrower than 64 bits and the cast would cut the total.
  candidates.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(source_row_total, SIZE_MAX)));
  for (std::uint32_t s = 0; s < sources.size(); ++s) {
    for (std::uint32_t r = 0; r < rows_of[s]; ++r) {
      const std::optional<double> t = f64_at(sources[s].log.coreColumns.ts, r);
      const bool timed = t && std::isfinite(*t);
      // Rows without a finite time carry 0.0 and a cleared flag, so no NaN reaches the sort, whose
      // ordering rules it would break.
      candidates.push_back({s, r, timed ? *t : 0.0, timed});
    }
  }
  // Stable, so rows with equal times, and all rows without a time, keep their source order and
  // then their row order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.timed != b.timed) return a.timed;
    return a.timed && a.time < b.time;
  });
  // Each source's "sog" and "cog" columns, found once rather than for every row.
  std::vector<std::pair<const Kf2ValueColumnBytes*, const Kf2ValueColumnBytes*>> sog_cog(sources.size());
  for (std::size_t s = 0; s < sources.size(); ++s) {
    // These pointers lead into the sources' own column lists, which must not change while rows are
    // being compared.
    sog_cog[s] = {find_import_value_column(sources[s].log.valueColumns, "sog"),
                  find_import_value_column(sources[s].log.valueColumns, "cog")};
  }

  std::unordered_set<RowKey, RowKeyHash> seen;
  std::vector<Candidate> kept;
  kept.reserve(candidates.size());
  std::uint32_t dropped = 0;
  for (const Candidate& c : candidates) {
    const auto& log = sources[c.source].log;
    RowKey key{};
    key.time = f64_key(f64_at(log.coreColumns.ts, c.row), 1, key.missing);
    key.lat = f64_key(f64_at(log.coreColumns.lat, c.row), 2, key.missing);
    key.lon = f64_key(f64_at(log.coreColumns.lon, c.row), 4, key.missing);
    key.sog = f32_key(finite_import_value_at(sog_cog[c.source].first, c.row), 8, key.missing);
    key.cog = f32_key(finite_import_value_at(sog_cog[c.source].second, c.row), 16, key.missing);
    // The set spans the whole log, so a repeat is found within one source as well as across
    // sources, neighbouring or not. Other value columns do not count: rows equal in the five
    // fields but different elsewhere are still merged into the first. Two sources of 100 rows that
    // share 10 leave 190 rows and `dropped` at 10.
    if (!seen.insert(key).second) {
      dropped = bw::saturating_add_u32(dropped, 1);
      continue;
    }
    kept.push_back(c);
  }
  if (kept.empty()) return fail("Native import merge produced no rows.");

  const std::size_t n = kept.size();
  std::vector<double> ts(n), lat(n), lon(n);
  std::vector<std::vector<float>> dense(names.size());
  std::vector<std::vector<std::optional<float>>> changes(names.size());
  // Dense cells start as absent values, and the fill below relies on this to see which are still
  // open. Change-only names use optionals instead.
  for (std::size_t u = 0; u < names.size(); ++u) {
    if (change_only[u]) changes[u].resize(n);
    else dense[u].assign(n, absent_f32());
  }
  // Per source: which union slot each of its value columns fills (npos when none).
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::vector<std::size_t>> slot_of(sources.size());
  std::vector<std::vector<const std::vector<std::optional<float>>*>> series_of(sources.size());
  for (std::size_t s = 0; s < sources.size(); ++s) {
    for (const auto& c : sources[s].log.valueColumns) {
      auto it = index_of.find(clean_csv_header(c.key));
      // A column whose cleaned name is not in the union, such as a core track column, gets `none`
      // and is passed over for each row.
      slot_of[s].push_back(it != index_of.end() && !change_only[it->second] ? it->second : none);
    }
    series_of[s].assign(names.size(), nullptr);
    for (const auto& [key, values] : expanded[s]) {
      // Points into `expanded`, which therefore must stay unchanged until the rows are filled.
      if (auto it = index_of.find(key); it != index_of.end()) series_of[s][it->second] = &values;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    const Candidate& c = kept[k];
    const auto& log = sources[c.source].log;
    auto finite_or_nan = [](std::optional<double> v) { return v && std::isfinite(*v) ? *v : absent_f64(); };
    ts[k] = finite_or_nan(f64_at(log.coreColumns.ts, c.row));
    lat[k] = finite_or_nan(f64_at(log.coreColumns.lat, c.row));
    lon[k] = finite_or_nan(f64_at(log.coreColumns.lon, c.row));
    for (std::size_t v = 0; v < log.valueColumns.size(); ++v) {
      std::size_t u = slot_of[c.source][v];
      if (u == none) continue;
      auto value = f32_at(log.valueColumns[v].bytes, c.row);
      // Non-finite values are not written, so the cell stays open for the change series. If two
      // columns of a source clean to the same name, the later finite value wins.
      if (value && std::isfinite(*value)) dense[u][k] = *value;
    }
    for (std::size_t u = 0; u < names.size(); ++u) {
      const auto* series = series_of[c.source][u];
      // A row past the end of the series simply has no value.
      std::optional<float> value = series && c.row < series->size() ? (*series)[c.row] : std::nullopt;
      // For a dense name the series only fills gaps: a cell holding 4.2 keeps it against a series
      // value of 4.0, while an open cell takes the 4.0.
      if (change_only[u]) changes[u][k] = value;
      else if (value && std::isnan(dense[u][k])) dense[u][k] = *value;
    }
  }

  CanonicalImportRecord out;
  out.schemaColumns = names;
  out.coreColumns.ts = encode_f64_column_bytes(ts);
  out.coreColumns.lat = encode_f64_column_bytes(lat);
  out.coreColumns.lon = encode_f64_column_bytes(lon);
  std::vector<ChangeSeries> series;
  for (std::size_t u = 0; u < names.size(); ++u) {
    if (change_only[u]) {
      // The build may add nothing, which the size shows. The name then stays in schemaColumns but
      // gets neither a series nor a storage mode.
      std::size_t before = series.size();
      build_change_series(names[u], changes[u], ts, series);
      if (series.size() > before) {
        out.storageModeByKey[names[u]] = "change";
        out.changeSeries.push_back(encode_change_series(series.back()));
      }
      continue;
    }
    Kf2ValueColumnBytes column;
    column.key = names[u];
    column.type = "float32";
    column.bytes = encode_f32_column_bytes(dense[u]);
    column.length = static_cast<std::uint32_t>(n);
    out.valueColumns.push_back(std::move(column));
  }
  out.rowCount = static_cast<std::uint32_t>(n);

  json::Array providers;
  std::unordered_set<std::string> unique_providers;
  for (const auto& source : sources) {
    // One entry per source, repeats included: two sources of the same provider give two entries
    // here and a unique count of 1.
    providers.emplace_back(source.providerId);
    unique_providers.insert(source.providerId);
  }

  // Only the first source's metadata is the base. The others add to it through the start event
  // merges and the counts below.
  json::Value m = sources.front().log.meta;
  if (std::any_of(sources.begin(), sources.end(),
                  [](const ParsedImportSource& s) { return s.log.meta.find("vkxStartEvents") != nullptr; })) {
    merge_vkx_start_events(m, sources);
  }
  merge_imported_start_events(m, sources);
  if (m.is_object()) {
    json::Object& o = m.as_object();
    auto time_value = [](double t) {
      // A time that is not finite becomes null. As rows without a time sort last, a single one
      // among the kept rows makes "lastTs" null.
      return std::isfinite(t) ? json::Value(saturating_i64(std::round(t))) : json::Value();
    };
    std::optional<std::size_t> first_fix;
    for (std::size_t k = 0; k < n && !first_fix; ++k) {
      // Skips positions out of range and exactly 0, 0, but a zero in only one coordinate is
      // accepted: 95, 10 is passed over and 0, 5 taken. Both summary coordinates come from this
      // one row.
      if (std::isfinite(lat[k]) && std::isfinite(lon[k]) && std::fabs(lat[k]) <= 90 && std::fabs(lon[k]) <= 180 &&
          !(lat[k] == 0 && lon[k] == 0)) {
        first_fix = k;
      }
    }
    json::Object parse_diagnostics;
    parse_diagnostics.insert("sourceFormat", "native_import_merge");
    parse_diagnostics.insert("mergedInputCount", static_cast<std::uint64_t>(sources.size()));
    parse_diagnostics.insert("mergedSourceRowCount", source_row_total);
    parse_diagnostics.insert("mergedDroppedExactDuplicates", dropped);
    parse_diagnostics.insert("mergedColumnar", 1u);
    parse_diagnostics.insert("sourceProviders", providers);
    for (const char* key : {"mergedInputCount", "mergedSourceRowCount", "mergedDroppedExactDuplicates", "mergedColumnar",
                            "sourceProviders"}) {
      // The dereference relies on each listed key having been inserted just above; a name added to
      // this list needs its insert there too.
      o.insert(key, *parse_diagnostics.find(key));
    }
    o.insert("nativeImportMerged", true);
    o.insert("firstTs", time_value(ts.front()));
    o.insert("lastTs", time_value(ts.back()));
    o.insert("firstLat", first_fix ? json::Value(lat[*first_fix]) : json::Value());
    o.insert("firstLon", first_fix ? json::Value(lon[*first_fix]) : json::Value());
    o.insert("parseDiagnostics", std::move(parse_diagnostics));
  }
  // No patch is a null patch: a base that is not an object gives way to it as to any other patch.
  out.meta = merge_json_object(std::move(m), output_metadata_patch ? std::move(*output_metadata_patch) : json::Value());

  json::Object diagnostics;
  diagnostics.insert("sourceFormat", "native_import_merge");
  diagnostics.insert("mergedInputCount", static_cast<std::uint64_t>(sources.size()));
  diagnostics.insert("mergedSourceRowCount", source_row_total);
  // finish_native_import_result looks for this name in the diagnostics, so the skipped rows of all
  // sources reach its source row count.
  diagnostics.insert("skippedInvalidCoreRows", skipped_total);
  // Unless a counter has hit its limit, this plus the dropped duplicates equals the source row
  // count: 190 and 10 for 200.
  diagnostics.insert("mergedRowCount", static_cast<std::uint64_t>(n));
  diagnostics.insert("mergedDroppedExactDuplicates", dropped);
  diagnostics.insert("mergedColumnar", 1u);
  diagnostics.insert("sourceProviders", std::move(providers));
  diagnostics.insert("uniqueProviderCount", static_cast<std::uint64_t>(unique_providers.size()));
  diagnostics.insert("valueColumns", static_cast<std::uint64_t>(out.valueColumns.size()));
  diagnostics.insert("changeSeries", static_cast<std::uint64_t>(out.changeSeries.size()));
  out.diagnostics = json::Value(std::move(diagnostics));
  return out;
}

}  // namespace bw::core
