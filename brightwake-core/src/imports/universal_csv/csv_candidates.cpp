// Candidate fields of an unknown CSV table: single time and position columns, coordinate pairs, value
// and hemisphere columns, degree/minute/second columns, date parts, GPS week and date/time pairs.
#include "brightwake/core/imports/universal_csv/csv_candidates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/imports/universal_csv/csv_time.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Proposes ways to read time, latitude and longitude from an unknown table by trying column sets
// and formats on sample rows. Each step builds a field mapping, runs the field parsers over the
// samples and appends a scored candidate if enough rows read. Scores come from header names,
// units, hemisphere letters and the kind of column set; no winner is chosen here, and the lists
// stay in the order of the steps. The hemisphere scan of the columns has to come before the value
// and hemisphere pairs that use its result.
constexpr std::array<std::string_view, 12> kSingleTimeFormats = {
    "unix-s", "unix-ms", "unix-us", "unix-ns", "iso", "day-first",
    "month-first", "compact", "excel-1900", "excel-1904", "time-only", "elapsed-s"};
constexpr std::array<std::string_view, 7> kSinglePositionFormats = {"degrees", "dms", "nmea", "radians",
                                                                     "e7", "e6", "semicircles"};
// A plain pair is tried in both orders, as nothing in two bare numbers tells which is the
// latitude. A WKT point has a fixed order and needs one entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kPairings = {
    {{"pair-lat", "pair-lon"}, {"pair-lon", "pair-lat"}, {"wkt-lat", "wkt-lon"}}};

// Whole-number arithmetic avoids rounding at the border: 18 of 20 passes with 180 >= 180, 17 of 19
// fails with 170 < 171.
bool nine_tenths(std::size_t read, std::size_t samples) { return read * 10 >= samples * 9; }

// The fewest rows that make nine tenths of `samples`.
std::size_t nine_tenths_of(std::size_t samples) { return (samples * 9 + 9) / 10; }

bool candidate_contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The sample cells of one column; rows too short to have it are passed over.
template <class F>
bool every_cell(const CsvSampleRows& samples, std::size_t column, F&& test) {
  // A column that no sample row reaches therefore passes any test, so callers still have to count
  // the rows that really read.
  return std::all_of(samples.begin(), samples.end(),
                     [&](std::span<const std::string> row) { return column >= row.size() || test(row[column]); });
}
template <class F>
bool some_cell(const CsvSampleRows& samples, std::size_t column, F&& test) {
  // Here a short row counts as no match, the opposite of every_cell.
  return std::any_of(samples.begin(), samples.end(),
                     [&](std::span<const std::string> row) { return column < row.size() && test(row[column]); });
}

// A cell that is not a number is never above the limit.
bool magnitude_above(std::string_view cell, double limit) {
  const auto v = parse_csv_number(cell);
  return v && std::fabs(*v) > limit;
}

// Rows that do not read leave no gap in the result, so callers find failures by comparing its size
// with the number of samples.
std::vector<double> read_angles(const json::Value& field_mapping, const CsvSampleRows& samples) {
  std::vector<double> values;
  for (const auto row : samples) {
    if (const auto v = parse_csv_angle_field(field_mapping, row)) values.push_back(*v);
  }
  return values;
}

// Whether at least `needed` sample rows read as times; the reading stops once too few rows are left,
// since most column pairs of a wide table fail from their first rows on.
bool times_read_in(const json::Value& field_mapping, const CsvSampleRows& samples, std::optional<std::int64_t> anchor,
                   std::size_t needed) {
  std::size_t read = 0;
  std::size_t left = samples.size();
  for (const auto row : samples) {
    // With 100 samples and 90 needed, eleven failures at the start leave 0 + 89 < 90, and the
    // twelfth row is not parsed.
    if (read + left < needed) return false;
    --left;
    if (parse_csv_time_field(field_mapping, row, anchor)) ++read;
  }
  // Still needed after the loop, because a failure on the last row is not seen by the test at the
  // loop's top.
  return read >= needed;
}

// Gives 40 points when the lower-case header names the unit that the format reads: "lat_deg"
// favours "degrees" and adds nothing to the other formats.
std::int32_t unit_mark(std::string_view lower, std::string_view format) {
  if (candidate_contains(lower, "rad") && format == "radians") return 40;
  if (candidate_contains(lower, "deg") && format == "degrees") return 40;
  // The two bytes are the UTF-8 degree sign.
  if (!candidate_contains(lower, "deg") && candidate_contains(lower, "\xC2\xB0") && format == "degrees") return 40;
  if (candidate_contains(lower, "nmea") || candidate_contains(lower, "ddmm")) return format == "nmea" ? 40 : 0;
  return 0;
}

void add_single_time_fields(const CsvColumnNames& names, const CsvSampleRows& samples,
                            std::optional<std::int64_t> anchor, std::size_t c, CsvFieldCandidates& out) {
  const std::size_t columns[] = {c};
  const bool time_role = csv_header_matches_role(names.headers[c], "timestamp");
  for (const std::string_view format : kSingleTimeFormats) {
    // A column of rising numbers need not be elapsed time, so this format is tried only when the
    // header says so.
    if (format == "elapsed-s" && !candidate_contains(names.lower[c], "elapsed")) continue;
    json::Value field_mapping = make_csv_field_spec(columns, format);
    std::vector<std::int64_t> values;
    // Rows that fail past a tenth of the samples rule the format out.
    const std::size_t allowed_failures = samples.size() - nine_tenths_of(samples.size());
    // With 20 samples 18 must read, so two failures are allowed and the third ends the loop.
    std::size_t failures = 0;
    for (const auto row : samples) {
      if (const auto t = parse_csv_time_field(field_mapping, row, anchor)) {
        values.push_back(*t);
      } else if (++failures > allowed_failures) {
        break;
      }
    }
    // At least two times are needed, since the order and change tests below compare neighbours.
    if (failures > allowed_failures || !nine_tenths(values.size(), samples.size()) || values.size() < 2) continue;
    // Times may repeat but not step back from one row to the next. A plain clock time is exempt,
    // as it starts over at midnight.
    if (format != "time-only" && std::adjacent_find(values.begin(), values.end(), std::greater<>()) != values.end()) {
      continue;
    }
    // No unequal neighbours means that the whole column holds one value, which cannot be the time
    // of a track.
    if (std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) == values.end()) continue;
    // A time-like header only raises the score; a column with any other name stays a candidate.
    out.time.push_back({time_role ? 20 : 0, std::move(field_mapping)});
  }
}

void add_single_position_fields(const CsvColumnNames& names, const CsvSampleRows& samples, std::size_t c,
                                CsvFieldCandidates& out) {
  const std::size_t columns[] = {c};
  // True when each cell present holds at least one of the letters, in either case; one blank cell
  // makes it false.
  const auto upper_has = [&](std::string_view letters) {
    return every_cell(samples, c, [&](const std::string& cell) {
      const std::string upper = to_upper(cell);
      return upper.find_first_of(letters) != std::string::npos;
    });
  };
  const std::int32_t latitude_mark = upper_has("NS") ? 25 : 0;
  const std::int32_t longitude_mark = upper_has("EW") ? 25 : 0;
  const std::int32_t latitude_role = csv_header_matches_role(names.headers[c], "latitude") ? 40 : 0;
  const std::int32_t longitude_role = csv_header_matches_role(names.headers[c], "longitude") ? 40 : 0;
  for (const std::string_view format : kSinglePositionFormats) {
    // The tests on the raw cells keep out formats that would read plain degrees as something else,
    // or read them just as "degrees" does.
    bool eligible = true;
    if (format == "dms") {
      // Plain degrees such as 48.5 would read the same as "dms", so one cell must show a capital
      // hemisphere letter or a degree sign.
      eligible = some_cell(samples, c, [](const std::string& cell) {
        return cell.find_first_of("NSEW") != std::string::npos || candidate_contains(cell, "\xC2\xB0");
      });
    } else if (format == "radians") {
      // Half a turn is pi radians, so a single larger number rules the format out.
      eligible = !some_cell(samples, c, [](const std::string& cell) { return magnitude_above(cell, std::numbers::pi); });
    } else if (format == "nmea") {
      // A packed ddmm.mmm value of 100 or more has a degree part; below it every plain degree value in
      // 0..60 would also read and tie with "degrees", leaving no track clearly best.
      eligible = some_cell(samples, c, [](const std::string& cell) {
        const auto v = parse_csv_number(cell);
        return v && std::fabs(*v) >= 100.0;
      });
    } else if (format == "e7" || format == "e6" || format == "semicircles") {
      // Scaled whole numbers are large: 481234567 in "e7" is 48.1234567 degrees. If no cell
      // exceeds 180, the column may be plain degrees, which these formats would shrink to almost
      // zero.
      eligible = some_cell(samples, c, [](const std::string& cell) { return magnitude_above(cell, 180.0); });
    }
    if (!eligible) continue;
    json::Value field_mapping = make_csv_field_spec(columns, format);
    const std::vector<double> values = read_angles(field_mapping, samples);
    if (!nine_tenths(values.size(), samples.size())) continue;
    const std::int32_t unit = unit_mark(names.lower[c], format);
    const auto within = [&](double limit) {
      return std::all_of(values.begin(), values.end(), [limit](double v) { return std::fabs(v) <= limit; });
    };
    // Values all within 90 enter both lists, and the header and letter points then separate the
    // axes. A degrees column named "lat_deg" scores 40 + 40 = 80 as latitude but only 40 as
    // longitude. The limits cover only the cells that read.
    if (within(90.0)) out.latitude.push_back({unit + latitude_role + latitude_mark, field_mapping});
    if (within(180.0)) out.longitude.push_back({unit + longitude_role + longitude_mark, field_mapping});
  }
}

void add_coordinate_pairs(const CsvSampleRows& samples, std::size_t t, CsvFieldCandidates& out) {
  const std::size_t columns[] = {t};
  for (const auto& [lat_format, lon_format] : kPairings) {
    json::Value lat_mapping = make_csv_field_spec(columns, lat_format);
    json::Value lon_mapping = make_csv_field_spec(columns, lon_format);
    // A row counts only if both halves read and lie in range, so latitude and longitude candidates
    // of a pairing are always added together.
    const auto counted = std::count_if(samples.begin(), samples.end(), [&](std::span<const std::string> row) {
      const auto lat = parse_csv_angle_field(lat_mapping, row);
      if (!lat || std::fabs(*lat) > 90.0) return false;
      const auto lon = parse_csv_angle_field(lon_mapping, row);
      return lon && std::fabs(*lon) <= 180.0;
    });
    if (!nine_tenths(static_cast<std::size_t>(counted), samples.size())) continue;
    std::int32_t score = 0;
    // "POINT(11.5 48.1)" also reads as a plain pair, with 11.5 as latitude in one of the orders.
    // The 30 points put the WKT reading, latitude 48.1 and longitude 11.5, ahead of both plain
    // ones.
    if (lat_format == "wkt-lat" &&
        every_cell(samples, t, [](const std::string& cell) { return trim(cell).starts_with("POINT"); })) {
      score = 30;
    }
    out.latitude.push_back({score, std::move(lat_mapping)});
    out.longitude.push_back({score, std::move(lon_mapping)});
  }
}

// The value any means that E or W occurs at least once; N and S may occur beside them. The value
// none comes first, so it is also what a new vector of these is filled with.
enum class Hemispheres { none, north_south, any };

// Whether every sample cell of a column is one hemisphere letter, and which letters occur.
Hemispheres hemisphere_column(const CsvSampleRows& samples, std::size_t h) {
  bool east_west = false;
  const bool letters = every_cell(samples, h, [&](const std::string& cell) {
    // Upper-cased in full Unicode first: the long s (U+017F) is the letter S.
    const std::string upper = to_upper(trim(cell));
    // A blank cell or a word such as "North" fails here and disqualifies the whole column.
    if (upper.size() != 1) return false;
    const char c = upper[0];
    if (c == 'E' || c == 'W') east_west = true;
    return c == 'N' || c == 'S' || c == 'E' || c == 'W';
  });
  if (!letters) return Hemispheres::none;
  return east_west ? Hemispheres::any : Hemispheres::north_south;
}

void add_hemisphere_pairs(const CsvSampleRows& samples, std::size_t t, std::span<const Hemispheres> hemispheres,
                          CsvFieldCandidates& out) {
  for (std::size_t h = 0; h < hemispheres.size(); ++h) {
    if (h == t || hemispheres[h] == Hemispheres::none) continue;
    // The value goes before the letter, so the parser gets the joined text "48.1 S" and returns
    // -48.1.
    const std::size_t columns[] = {t, h};
    json::Value field_mapping = make_csv_field_spec(columns, "degrees-hemisphere");
    // All samples must read, which also drops columns missing from some rows, since the letter
    // scan passed over such rows.
    if (read_angles(field_mapping, samples).size() != samples.size()) continue;
    // A single E or W in the samples sends the pair to the longitudes.
    auto& list = hemispheres[h] == Hemispheres::north_south ? out.latitude : out.longitude;
    list.push_back({35, std::move(field_mapping)});
  }
}

void add_split_dms(const CsvColumnNames& names, const CsvSampleRows& samples, std::string_view axis,
                   std::vector<CsvFieldCandidate>& list) {
  std::vector<std::size_t> found;
  // The order of the hints is the order of the columns in the mapping, and the "dms" reader takes
  // its numbers by position. A hint without a column is skipped: lat_deg, lat_min and lat_hem give
  // a text like "48 7 N". The first matching column wins.
  for (const std::string_view hint : {"deg", "min", "sec", "hem"}) {
    for (std::size_t c = 0; c < names.headers.size(); ++c) {
      if (csv_header_matches_role(names.headers[c], axis) && candidate_contains(names.lower[c], hint)) {
        found.push_back(c);
        break;
      }
    }
  }
  // One column alone is already covered by the single position formats.
  if (found.size() < 2) return;
  json::Value field_mapping = make_csv_field_spec(found, "dms");
  // One unreadable row drops the candidate. The 55 points exceed the 40 that a single column gets
  // for its header role.
  if (read_angles(field_mapping, samples).size() == samples.size()) list.push_back({55, std::move(field_mapping)});
}

void add_date_parts(const CsvColumnNames& names, const CsvSampleRows& samples, std::optional<std::int64_t> anchor,
                    CsvFieldCandidates& out) {
  std::vector<std::size_t> found;
  for (const std::string_view part : {"year", "month", "day", "hour", "minute", "second"}) {
    const auto it = std::find(names.clean.begin(), names.clean.end(), part);
    // Parts must follow on without a gap. With year, month, day and minute but no hour, the search
    // stops after day and the minute is not used.
    if (it == names.clean.end()) break;
    found.push_back(static_cast<std::size_t>(it - names.clean.begin()));
  }
  // Year, month and day are the least that makes a date.
  if (found.size() < 3) return;
  json::Value field_mapping = make_csv_field_spec(found, "components");
  if (times_read_in(field_mapping, samples, anchor, samples.size())) out.time.push_back({40, std::move(field_mapping)});
}

void add_gps_week(const CsvColumnNames& names, const CsvSampleRows& samples, std::optional<std::int64_t> anchor,
                  CsvFieldCandidates& out) {
  // Returns the leftmost column whose lower-case header passes the test.
  const auto first = [&](auto&& test) -> std::optional<std::size_t> {
    for (std::size_t c = 0; c < names.lower.size(); ++c) {
      if (test(names.lower[c])) return c;
    }
    return std::nullopt;
  };
  const auto week = first([](const std::string& n) { return candidate_contains(n, "week"); });
  const auto seconds = first([](const std::string& n) { return candidate_contains(n, "tow") || candidate_contains(n, "time_of_week"); });
  if (!week || !seconds) return;
  // The week is listed first wherever it stands in the table, as the format's name has it.
  const std::size_t columns[] = {*week, *seconds};
  json::Value field_mapping = make_csv_field_spec(columns, "gps-week-seconds");
  if (times_read_in(field_mapping, samples, anchor, samples.size())) out.time.push_back({40, std::move(field_mapping)});
}

void add_date_time_pairs(const CsvColumnNames& names, const CsvSampleRows& samples,
                         std::optional<std::int64_t> anchor, CsvFieldCandidates& out) {
  const std::size_t n = names.headers.size();
  std::vector<bool> time_role(n);
  // Worked out once per column, because the loops below visit every ordered pair.
  for (std::size_t c = 0; c < n; ++c) time_role[c] = csv_header_matches_role(names.headers[c], "timestamp");
  for (std::size_t a = 0; a < n; ++a) {
    // Both orders are tried, since the date may stand left or right of the time. With three
    // formats, 20 columns make 20 * 19 * 3 = 1140 readings, which is why times_read_in gives up
    // early.
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b) continue;
      const std::size_t columns[] = {a, b};
      for (const std::string_view format : {"iso", "day-first", "month-first"}) {
        json::Value field_mapping = make_csv_field_spec(columns, format);
        if (!times_read_in(field_mapping, samples, anchor, nine_tenths_of(samples.size()))) continue;
        // Both headers must look like time for 30 points; otherwise the pair stays in the list
        // with 5.
        out.time.push_back({time_role[a] && time_role[b] ? 30 : 5, std::move(field_mapping)});
      }
    }
  }
}

}  // namespace

CsvColumnNames csv_column_names(std::vector<std::string> headers) {
  CsvColumnNames names;
  names.clean.reserve(headers.size());
  names.lower.reserve(headers.size());
  for (const std::string& header : headers) {
    names.clean.push_back(clean_csv_header(header));
    names.lower.push_back(to_lower(header));
  }
  // Moved only after the loop that reads the headers. The three lists share their indexes, one
  // entry per column.
  names.headers = std::move(headers);
  return names;
}

CsvFieldCandidates collect_csv_field_candidates(const CsvColumnNames& names, const CsvSampleRows& samples,
                                                std::optional<std::int64_t> source_modified_ms) {
  CsvFieldCandidates out;
  const std::size_t column_count = names.headers.size();
  for (std::size_t c = 0; c < column_count; ++c) add_single_time_fields(names, samples, source_modified_ms, c, out);
  for (std::size_t c = 0; c < column_count; ++c) add_single_position_fields(names, samples, c, out);
  // Found once for all columns, as each value column is then paired with every hemisphere column.
  std::vector<Hemispheres> hemispheres(column_count);
  for (std::size_t h = 0; h < column_count; ++h) hemispheres[h] = hemisphere_column(samples, h);
  for (std::size_t t = 0; t < column_count; ++t) {
    add_coordinate_pairs(samples, t, out);
    add_hemisphere_pairs(samples, t, hemispheres, out);
  }
  add_split_dms(names, samples, "latitude", out.latitude);
  add_split_dms(names, samples, "longitude", out.longitude);
  add_date_parts(names, samples, source_modified_ms, out);
  add_gps_week(names, samples, source_modified_ms, out);
  add_date_time_pairs(names, samples, source_modified_ms, out);
  return out;
}

}  // namespace bw::core
