// Legacy BWL binary layout: lead-in, header lines and their metadata, column line and records.
#include "brightwake/core/imports/bwl/legacy_bwl_binary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Reads the big-endian binary layout in two steps that the caller must run in order. The header
// step skips the track preview, collects the text lines and finds where the body starts. From
// those lines come the metadata and the power of ten that scales coordinates. The body step then
// takes one line of column names separated by bars, and uses their order to cut the rest of the
// file into records of equal size.
constexpr std::string_view kBwlMagic = "BWL";
constexpr std::string_view kPrecisionPrefix = "#LocPrecision:";
constexpr int kDefaultPrecision = 7;
constexpr int kMaxPrecision = 12;
constexpr std::uint64_t kPreviewPointBytes = 8;
// A 32-bit field with exactly these bits holds no value; it is compared before any scaling.
constexpr std::uint32_t kAbsentField = 0x7FFFFFFF;
// Stored values are ten-thousandths.
constexpr double kValueScale = 10000.0;

std::string_view bwl_binary_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Does no bounds check, so the caller must know that all width bytes exist. The most significant
// byte comes first: 00 00 01 02 gives 258.
std::uint64_t read_be(std::span<const std::uint8_t> bytes, std::uint64_t at, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | bytes[at + static_cast<std::uint64_t>(i)];
  return v;
}

Result<std::uint32_t> read_u32_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  if (at + 4 > bytes.size()) return fail("Legacy BWL ended while reading a 32-bit value.");
  return static_cast<std::uint32_t>(read_be(bytes, at, 4));
}

// Never 360: a value a hair below north is north.
double wrap_bwl_degrees(double v) { return norm360(v); }

bool is_wrapped_angle(std::string_view cleaned) {
  return cleaned == "heading" || cleaned == "hdgtrue" || cleaned == "twd" || cleaned == "cog";
}

}  // namespace

// The magic is optional. Without it the preview count is at offset 0 and the version keeps its
// initial value; with it the version is at 4 and the count at 8. A count of 2 after the magic
// makes the text start at 8 + 4 + 16 = 28.
Result<LegacyBwlHeader> read_legacy_bwl_header(std::span<const std::uint8_t> bytes) {
  LegacyBwlHeader header;
  std::uint64_t count_at = 0;
  if (bytes.size() >= 3 && bwl_binary_text(bytes.first(3)) == kBwlMagic) {
    // The version fills bytes 4 to 7, so eight bytes are needed; byte 3 is passed over.
    if (bytes.size() <= 7) return fail("Legacy BWL ended while reading a 32-bit value.");
    header.version = static_cast<std::uint32_t>(read_be(bytes, 4, 4));
    count_at = 8;
  }
  auto count_bits = read_u32_at(bytes, count_at);
  if (!count_bits.ok()) return std::move(count_bits).failure();
  const auto count = static_cast<std::int32_t>(*count_bits);
  // Must come before the cast to unsigned below, which would turn a negative count into a huge
  // offset.
  if (count < 0) return fail("Legacy BWL track preview size is negative.");
  const std::uint64_t start = count_at + 4 + kPreviewPointBytes * static_cast<std::uint64_t>(count);
  if (start > bytes.size()) return fail("Legacy BWL track preview exceeds the file size.");

  const std::string_view text = bwl_binary_text(bytes);
  std::uint64_t at = start;
  // Stands when no blank line closes the header. The body is then empty, and reading it fails on
  // the missing timestamp column.
  header.bodyOffset = bytes.size();
  while (at < bytes.size()) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) break;  // an unterminated piece is no header line
    const std::string_view line = text.substr(at, lf - at);
    at = lf + 1;
    // A blank line ends the header only after at least one line was stored. A blank first line is
    // itself stored, so the next blank one ends the header.
    if (line.empty() && !header.headerLines.empty()) {
      header.bodyOffset = at;
      return header;
    }
    std::string decoded = bw::decode_utf8_lossy(line);
    while (!decoded.empty() && decoded.back() == '\r') decoded.pop_back();
    header.headerLines.push_back(std::move(decoded));
  }
  return header;
}

// Both bounds are allowed. Text that does not parse or lies outside them leaves the key out
// without an error.
void insert_start_line_coordinate(json::Object& metadata, std::string_view key, std::string_view text, double minimum,
                                  double maximum) {
  const std::optional<double> v = parse_decimal_number(text);
  if (v && std::isfinite(*v) && *v >= minimum && *v <= maximum) metadata.insert(std::string(key), *v);
}

json::Value read_legacy_bwl_header_metadata(std::span<const std::string> header_lines) {
  json::Object meta;
  for (const std::string& line : header_lines) {
    // Splits at the first colon, so a value may hold more of them: "#TZ: +10:00" gives the key
    // "tz" and the value "+10:00".
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view raw_key = bw::trim(std::string_view(line).substr(0, colon));
    while (!raw_key.empty() && raw_key.front() == '#') raw_key.remove_prefix(1);
    const std::string key = ascii_lower(raw_key);
    const std::string_view value = bw::trim(std::string_view(line).substr(colon + 1));
    if (key.empty() || value.empty()) continue;
    auto text = [&](std::initializer_list<const char*> targets) {
      for (const char* target : targets) meta.insert(target, std::string(value));
    };
    if (key == "title") {
      text({"headerTitle", "logName"});
    } else if (key == "team" || key == "teamname") {
      text({"teamName"});
    } else if (key == "event") {
      text({"eventName"});
    } else if (key == "class") {
      text({"sailingClass"});
    } else if (key == "source") {
      text({"fileSource"});
    } else if (key == "comments") {
      text({"headerComments"});
    } else if (key == "racetype") {
      text({"raceType"});
    } else if (key == "tz" || key == "timezone" || key == "time_zone") {
      text({"timeZone"});
    } else if (key == "boatno" || key == "boatnumber" || key == "boat_number" || key == "racestarttime") {
      // Text that is not a whole number leaves the key out.
      if (auto n = parse_signed_decimal_integer<std::int64_t>(value)) {
        meta.insert(key == "racestarttime" ? "raceStartTime" : "boatNumber", json::Value(*n));
      }
    } else if (key == "twd") {
      if (auto v = parse_decimal_number(value)) {
        const double wrapped = wrap_bwl_degrees(*v);
        // A non-finite angle is stored as null, whereas text that does not parse adds no key.
        meta.insert("headerTwd", std::isfinite(wrapped) ? json::Value(wrapped) : json::Value());
      }
    } else if (key == "portstartlat") {
      insert_start_line_coordinate(meta, "portStartLat", value, -90, 90);
    } else if (key == "portstartlon") {
      insert_start_line_coordinate(meta, "portStartLon", value, -180, 180);
    } else if (key == "stbdstartlat") {
      insert_start_line_coordinate(meta, "stbdStartLat", value, -90, 90);
    } else if (key == "stbdstartlon") {
      insert_start_line_coordinate(meta, "stbdStartLon", value, -180, 180);
    }
  }
  return json::Value(std::move(meta));
}

// Gives the divisor for stored coordinates. Version 1 ignores the header lines. Otherwise
// "#LocPrecision: 5" gives 100000, and 15 is cut to 12.
double legacy_bwl_precision_factor(std::span<const std::string> header_lines, std::uint32_t version) {
  constexpr double kVersionOneFactor = 1e7;
  if (version == 1) return kVersionOneFactor;
  int precision = kDefaultPrecision;
  for (const std::string& line : header_lines) {
    if (!line.starts_with(kPrecisionPrefix)) continue;
    if (auto p = parse_signed_decimal_integer<std::int32_t>(bw::trim(std::string_view(line).substr(kPrecisionPrefix.size())))) {
      precision = std::clamp<std::int32_t>(*p, 0, kMaxPrecision);
    }
    // The first precision line decides, even if its number cannot be read and the default stays.
    break;
  }
  return std::pow(10.0, precision);
}

Result<LegacyBwlBody> read_legacy_bwl_body(std::span<const std::uint8_t> bytes, std::uint64_t body_offset,
                                           double precision_factor) {
  const std::string_view text = bwl_binary_text(bytes);
  LegacyBwlBody body;
  const std::size_t lf = text.find('\n', body_offset);
  const bool ended = lf != std::string_view::npos;
  const std::string_view line = text.substr(body_offset, (ended ? lf : text.size()) - body_offset);
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos && !ended) break;  // the last piece counts only when an LF ends it
    const std::string_view piece = line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    // Empty pieces take no column, so "timestamp||latitude" has two. A piece of spaces does become
    // a column with an empty name: it takes up room in each record but yields no values.
    if (!piece.empty()) body.rawColumns.emplace_back(bw::trim(bw::decode_utf8_lossy(piece)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::vector<std::string> cleaned;
  cleaned.reserve(body.rawColumns.size());
  for (const std::string& raw : body.rawColumns) cleaned.push_back(clean_csv_header(raw));
  // The first column with the name takes the role. A later one of the same name is treated as an
  // ordinary value column.
  auto role = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
      if (cleaned[i] == name) return i;
    }
    return std::nullopt;
  };
  const auto time_column = role("timestamp");
  if (!time_column) return fail("Legacy BWL is missing timestamp.");
  const auto lat_column = role("latitude");
  if (!lat_column) return fail("Legacy BWL is missing latitude.");
  const auto lon_column = role("longitude");
  if (!lon_column) return fail("Legacy BWL is missing longitude.");

  // Value columns: every other column with a name, up to the limit of distinct names.
  std::map<std::string, std::size_t> kept_names;
  std::vector<bool> kept(cleaned.size(), false);
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    if (i == *time_column || i == *lat_column || i == *lon_column || cleaned[i].empty()) continue;
    // A repeated name adds no new one, so it is kept even at the limit. In a row where both
    // columns hold a value, the later column wins.
    if (!kept_names.contains(cleaned[i]) && kept_names.size() >= kMaxLegacyBwlValueColumns) {
      body.skippedExtraValueColumns = bw::saturating_add_u32(body.skippedExtraValueColumns, 1);
      continue;
    }
    kept_names.emplace(cleaned[i], i);
    kept[i] = true;
  }

  std::uint64_t at = ended ? lf + 1 : bytes.size();
  // Eight bytes for the time and four for each other column, so five columns make 24. The three
  // required columns were found above, so the subtraction cannot go below zero.
  const std::uint64_t record_size = 8 + 4 * (cleaned.size() - 1);
  std::vector<std::optional<std::int32_t>> fields(cleaned.size());
  while (at < bytes.size()) {
    if (bytes.size() - at < record_size) {
      // An incomplete last record is reported as a byte count and does not fail the import.
      body.trailingBytes = bytes.size() - at;
      break;
    }
    std::uint64_t field_at = at;
    std::int64_t time = 0;
    // Fields lie in column order, so columns that are not kept must be stepped over too. Each slot
    // except the time column's is rewritten, so nothing carries over from the record before.
    for (std::size_t c = 0; c < cleaned.size(); ++c) {
      if (c == *time_column) {
        time = static_cast<std::int64_t>(read_be(bytes, field_at, 8));
        field_at += 8;
        continue;
      }
      const auto raw = static_cast<std::uint32_t>(read_be(bytes, field_at, 4));
      field_at += 4;
      fields[c] = raw == kAbsentField ? std::nullopt : std::optional<std::int32_t>(static_cast<std::int32_t>(raw));
    }
    // Moves on before the position test, as its continue would otherwise meet the same record
    // again.
    at += record_size;
    if (!fields[*lat_column] || !fields[*lon_column]) continue;
    TelemetryRow row;
    row.timestamp = static_cast<double>(time);
    // With a factor of 10000000, a stored 515000000 becomes 51.5.
    row.latitude = *fields[*lat_column] / precision_factor;
    row.longitude = *fields[*lon_column] / precision_factor;
    for (std::size_t c = 0; c < cleaned.size(); ++c) {
      if (!kept[c] || !fields[c]) continue;
      // A stored 123456 becomes 12.3456.
      double v = *fields[c] / kValueScale;
      if (is_wrapped_angle(cleaned[c])) v = wrap_bwl_degrees(v);
      row.values.insert_or_assign(cleaned[c], static_cast<float>(v));
    }
    body.rows.push_back(std::move(row));
  }
  return body;
}

}  // namespace bw::core
