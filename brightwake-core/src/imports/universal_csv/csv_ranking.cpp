// Ranking of universal CSV interpretations: triples of time, latitude and longitude candidates that
// move at a sailing speed, scored, with the optional angle channels the header names reveal.
#include "brightwake/core/imports/universal_csv/csv_ranking.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/imports/universal_csv/csv_time.h"
#include "brightwake/core/numeric/geodesy.h"

namespace bw::core {

namespace {

// Combines the best few time, latitude and longitude candidates into triples, drops those whose
// sampled positions would move too fast, and sorts the rest by summed score into complete
// mappings. A second entry point takes one chosen mapping and searches the unused columns for
// angles that follow the course between fixes, so it runs after the ranking. Both read positions
// through the same fix reader and use the same speed limit. The functions keep no state between
// calls.
constexpr std::size_t kCandidatesPerList = 8;
constexpr std::size_t kInterpretationsKept = 24;
constexpr double kPlausibleSpeedMps = 80.0;
// The lead the best score needs over the next: 120 against 105 is confident, 120 against 106 is
// not.
constexpr std::int32_t kConfidentLead = 15;
// Over a longer gap the boat may have turned, so the straight bearing between two fixes no longer
// tells its course.
constexpr std::int64_t kEvidenceLongestStepMs = 30'000;
// On very short steps small position errors can swing the bearing widely, so they would add noise
// to the mean.
constexpr double kEvidenceShortestStepM = 3.0;
constexpr std::size_t kEvidenceFewestSteps = 3;
// In degrees. A column unrelated to the course would average near 90, so this leaves a wide margin
// while tolerating leeway and compass offset.
constexpr double kEvidenceLargestMean = 20.0;

bool ranking_contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Continues at the place of the erased part without stepping past it. `part` must not be empty, or
// the loop would never end.
void erase_all(std::string& text, std::string_view part) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// The stable sort keeps the collected order among equal scores. Eight per list bounds the search
// at 512 triples.
void keep_best(std::vector<CsvFieldCandidate>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const CsvFieldCandidate& a, const CsvFieldCandidate& b) { return a.score > b.score; });
  if (list.size() > kCandidatesPerList) list.resize(kCandidatesPerList);
}

// Matches whole names, so the caller has to strip unit suffixes first. An empty result means the
// column is no angle channel.
std::string_view channel_of(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"cog", "cog"},         {"courseoverground", "cog"}, {"course_over_ground", "cog"},
      {"hdg", "heading"},     {"heading", "heading"},      {"compass", "heading"},
      {"headingtrue", "heading"}, {"heading_mag", "heading"}, {"heading_true", "heading"},
      {"headingmagnetic", "heading"}, {"heel", "heel"},     {"roll", "heel"},
      {"pitch", "pitch"}};
  for (const auto& [n, channel] : kNames) {
    if (n == name) return channel;
  }
  return {};
}

// Adds a channel when its header names it and its unit is known, either from the header or from
// the values. An undecided column is left out rather than guessed.
json::Value optional_channels(const CsvColumnNames& names, const CsvSampleRows& samples) {
  json::Object channels;
  for (std::size_t c = 0; c < names.headers.size(); ++c) {
    std::string name = names.clean[c];
    // Longer suffixes go first: erasing "_rad" before "_radians" would leave "ians" behind and the
    // name would not match.
    for (const std::string_view unit : {"_radians", "_rad", "_degrees", "_deg"}) erase_all(name, unit);
    const std::string_view channel = channel_of(name);
    if (channel.empty()) continue;
    const bool radians = ranking_contains(names.lower[c], "rad");
    const bool explicit_unit = radians || ranking_contains(names.lower[c], "deg") || ranking_contains(names.headers[c], "\xC2\xB0");
    if (!explicit_unit) {
      // Without a stated unit, a value too large for radians proves degrees. A heel of 12 exceeds
      // pi and settles it; heel values all within -3 to 3 could be either, so the column is
      // skipped.
      const double radian_range = channel == "heel" || channel == "pitch" ? std::numbers::pi : 2 * std::numbers::pi;
      const bool beyond = std::any_of(samples.begin(), samples.end(), [&](std::span<const std::string> row) {
        if (c >= row.size()) return false;
        const auto v = parse_csv_number(row[c]);
        return v && std::fabs(*v) > radian_range;
      });
      if (!beyond) continue;
    }
    const std::size_t columns[] = {c};
    json::Value field_mapping = make_csv_field_spec(columns, radians ? "radians" : "degrees");
    if (channel == "cog" || channel == "heading") {
      // Reads the reference from the name without its unit: "heading_true_deg" gives "true", plain
      // "cog" gives "unknown".
      const char* reference = ranking_contains(name, "true") ? "true" : ranking_contains(name, "mag") ? "magnetic" : "unknown";
      field_mapping.as_object().insert("reference", reference);
    }
    channels.insert(std::string(channel), std::move(field_mapping));
  }
  return json::Value(std::move(channels));
}

struct Fix {
  std::int64_t time;
  double lat;
  double lon;
};

// A fix needs all three values. A row lacking one yields nothing, so callers skip it instead of
// using a partial position.
std::optional<Fix> read_fix(const json::Value& time, const json::Value& lat, const json::Value& lon,
                            std::span<const std::string> row, std::optional<std::int64_t> anchor) {
  const auto t = parse_csv_time_field(time, row, anchor);
  if (!t) return std::nullopt;
  const auto a = parse_csv_angle_field(lat, row);
  if (!a) return std::nullopt;
  const auto o = parse_csv_angle_field(lon, row);
  if (!o) return std::nullopt;
  return Fix{*t, *a, *o};
}

// Judges a triple by the speeds between neighbouring readable fixes, which exposes swapped columns
// or a wrong time unit.
bool moves_plausibly(const json::Value& time, const json::Value& lat, const json::Value& lon,
                     const CsvSampleRows& samples, std::optional<std::int64_t> anchor) {
  std::size_t steps = 0;
  std::size_t plausible = 0;
  std::optional<Fix> previous;
  for (const auto row : samples) {
    const auto fix = read_fix(time, lat, lon, row, anchor);
    if (!fix) continue;
    // Steps with equal or backward times are not counted, which also avoids dividing by zero. The
    // later fix still becomes the next starting point.
    if (previous && fix->time > previous->time) {
      ++steps;
      const auto d = haversine_distance_m(previous->lat, previous->lon, fix->lat, fix->lon);
      const double seconds = static_cast<double>(fix->time - previous->time) / 1000.0;
      // 500 m in 10 s is 50 m/s and passes; 1000 m in 10 s is 100 m/s and does not. A step without
      // a computable distance counts against the triple.
      if (d && *d / seconds < kPlausibleSpeedMps) ++plausible;
    }
    previous = fix;
  }
  // At least 80 percent must be plausible, in integer arithmetic: 8 of 10 steps pass, 7 of 10
  // fail. This tolerates a few position jumps. With no step to judge, the triple stands.
  return steps == 0 || plausible * 10 >= steps * 8;
}

bool first_column_in(const std::vector<std::size_t>& position, const std::vector<std::size_t>& time) {
  return !position.empty() && std::find(time.begin(), time.end(), position.front()) != time.end();
}

bool is_pair_format(const json::Value& format) {
  if (!format.is_string()) return false;
  const std::string& f = format.as_string();
  return f == "wkt-lat" || f == "wkt-lon" || f == "pair-lat" || f == "pair-lon";
}

}  // namespace

// Takes the candidates by value so that shortening the lists leaves the caller's copy complete.
CsvRanking rank_csv_interpretations(CsvFieldCandidates candidates, const CsvColumnNames& names,
                                    const CsvSampleRows& samples, std::optional<std::int64_t> source_modified_ms,
                                    const CsvTableFacts& facts) {
  keep_best(candidates.time);
  keep_best(candidates.latitude);
  keep_best(candidates.longitude);
  // Depends on names and samples alone, so it is computed once and shared by all mappings.
  const json::Value optional = optional_channels(names, samples);

  std::vector<CsvInterpretation> found;
  for (const CsvFieldCandidate& t : candidates.time) {
    const auto time_columns = csv_field_columns(t.field);
    for (const CsvFieldCandidate& a : candidates.latitude) {
      const auto lat_columns = csv_field_columns(a.field);
      if (first_column_in(lat_columns, time_columns)) continue;
      for (const CsvFieldCandidate& o : candidates.longitude) {
        const auto lon_columns = csv_field_columns(o.field);
        // One column may serve both coordinates if it holds a pair and the two formats differ:
        // "wkt-lat" with "wkt-lon" on column 3 is kept, "degrees" twice on column 3 is not.
        if (lat_columns == lon_columns) {
          const json::Value& lat_format = csv_member(a.field, "format");
          if (!is_pair_format(lat_format) || lat_format == csv_member(o.field, "format")) continue;
        }
        if (first_column_in(lon_columns, time_columns)) continue;
        // Comes after the cheap column checks because it parses the samples for every remaining
        // triple.
        if (!moves_plausibly(t.field, a.field, o.field, samples, source_modified_ms)) continue;
        json::Object mapping;
        mapping.insert("contractVersion", std::uint64_t{1});
        mapping.insert("sourceFingerprint", facts.sourceFingerprint);
        mapping.insert("layoutFingerprint", facts.layoutFingerprint);
        mapping.insert("delimiter", std::string(1, facts.delimiter));
        mapping.insert("headerRow", facts.headerRow);
        mapping.insert("dataStartRow", static_cast<std::uint64_t>(facts.dataStartRow));
        mapping.insert("timestamp", t.field);
        mapping.insert("latitude", a.field);
        mapping.insert("longitude", o.field);
        mapping.insert("optional", optional);
        json::Value value(std::move(mapping));
        // The anchor is filled in before mappings are compared for repeats, so the comparison sees
        // their final form.
        fill_csv_time_anchor(value, source_modified_ms);
        found.push_back({t.score + a.score + o.score, std::move(value)});
      }
    }
  }
  // Equal scores keep the loop order, so the higher-ranked time candidate decides first, then
  // latitude, then longitude.
  std::stable_sort(found.begin(), found.end(),
                   [](const CsvInterpretation& x, const CsvInterpretation& y) { return x.score > y.score; });
  CsvRanking ranking;
  for (CsvInterpretation& interpretation : found) {
    // Only a neighbour in the sorted list counts as a repeat.
    if (!ranking.interpretations.empty() && ranking.interpretations.back().mapping == interpretation.mapping) {
      continue;
    }
    // Tested after the repeat check, so repeats do not use up places.
    if (ranking.interpretations.size() == kInterpretationsKept) break;
    ranking.interpretations.push_back(std::move(interpretation));
  }
  const auto& kept = ranking.interpretations;
  // A single survivor is confident whatever its score; an empty list is not confident.
  ranking.confident = kept.size() == 1 || (kept.size() > 1 && kept[0].score - kept[1].score >= kConfidentLead);
  return ranking;
}

// Finds columns that may hold course or heading by comparing them with the bearing between fixes.
// Without a timestamp in the mapping there is nothing to compare and the result is empty.
std::vector<json::Value> collect_angular_evidence(const json::Value& mapping, std::size_t column_count,
                                                  const CsvSampleRows& samples,
                                                  std::optional<std::int64_t> source_modified_ms) {
  struct Entry {
    double mean;
    json::Value value;
  };
  std::vector<Entry> entries;
  const json::Value& time = csv_member(mapping, "timestamp");
  if (time.is_null()) return {};
  const json::Value& lat = csv_member(mapping, "latitude");
  const json::Value& lon = csv_member(mapping, "longitude");
  // Columns already used for time or position are excluded from the search.
  std::vector<std::size_t> mapped = csv_field_columns(time);
  for (const json::Value* field : {&lat, &lon}) {
    const auto columns = csv_field_columns(*field);
    mapped.insert(mapped.end(), columns.begin(), columns.end());
  }
  // The track's compared steps do not depend on the column: the fixes are read once.
  std::vector<std::optional<Fix>> fixes;
  fixes.reserve(samples.size());
  // Unreadable rows stay as empty entries, so that `fixes[r]` always belongs to `samples[r]`.
  for (const auto row : samples) fixes.push_back(read_fix(time, lat, lon, row, source_modified_ms));

  for (std::size_t c = 0; c < column_count; ++c) {
    if (std::find(mapped.begin(), mapped.end(), c) != mapped.end()) continue;
    const std::size_t columns[] = {c};
    for (const std::string_view format : {"degrees", "radians"}) {
      json::Value field_mapping = make_csv_field_spec(columns, format);
      double sum = 0;
      std::size_t compared = 0;
      std::optional<Fix> previous;
      for (std::size_t r = 0; r < samples.size(); ++r) {
        const auto& fix = fixes[r];
        if (!fix) continue;
        // The previous fix advances before any filter applies, so a rejected step does not stretch
        // the next one.
        const auto prev = previous;
        previous = fix;
        if (!prev || fix->time <= prev->time || fix->time - prev->time > kEvidenceLongestStepMs) continue;
        const auto d = haversine_distance_m(prev->lat, prev->lon, fix->lat, fix->lon);
        if (!d || *d < kEvidenceShortestStepM) continue;
        // Written as a negated comparison so that a speed that is not a number is rejected too.
        if (!(*d / (static_cast<double>(fix->time - prev->time) / 1000.0) < kPlausibleSpeedMps)) continue;
        const auto bearing = initial_bearing_deg(prev->lat, prev->lon, fix->lat, fix->lon);
        if (!bearing) continue;
        const auto v = parse_csv_angle_field(field_mapping, samples[r]);
        if (!v) continue;
        if (format == "degrees" && std::fabs(*v) > 720.0) continue;
        // Tests the raw cell, since a degree column read as radians would otherwise wrap into
        // plausible angles: a raw 200 is refused here.
        if (format == "radians") {
          const auto raw = c < samples[r].size() ? parse_csv_number(samples[r][c]) : std::nullopt;
          if (!raw || std::fabs(*raw) > 2 * std::numbers::pi) continue;
        }
        // Shortest difference around the circle. For 350 against a bearing of 10: 520 mod 360 =
        // 160, which is 20 from 180. For 10 against 350, fmod gives -160, raised to 200, again 20
        // away.
        double diff = std::fmod(180.0 + *v - *bearing, 360.0);
        if (diff < 0) diff += 360.0;
        sum += std::fabs(diff - 180.0);
        ++compared;
      }
      if (compared < kEvidenceFewestSteps) continue;
      const double mean = sum / static_cast<double>(compared);
      // Differences of 10, 20 and 30 average 20 and just pass. The negated form also drops a mean
      // that is not a number.
      if (!(mean <= kEvidenceLargestMean)) continue;
      entries.push_back({mean, json::make_object({{"field", std::move(field_mapping)},
                                                  {"meanCourseDifferenceDegrees", mean},
                                                  {"movingSegments", static_cast<std::uint64_t>(compared)},
                                                  {"reason", "Agrees with position-derived course; may be COG or heading."}})});
    }
  }
  // Best agreement first; the inspection puts the course options in this same order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.mean < b.mean; });
  std::vector<json::Value> out;
  out.reserve(entries.size());
  for (Entry& e : entries) out.push_back(std::move(e.value));
  return out;
}

}  // namespace bw::core
