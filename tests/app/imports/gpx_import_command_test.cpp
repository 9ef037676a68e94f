// The import command on every real GPX recording: the saved log it answers carries the rows, the
// time span and the names that the file itself gives, read here from the GPX text without the reader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/startup.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/reader.h"
#include "test_support.h"

namespace bw::app {
namespace {

// Both views point into the GPX text they were cut from, so an Element must not outlive that text.
struct Element {
  std::string_view tag;    // start tag text, attributes included
  std::string_view inner;  // markup between the start and the end tag
};

std::string_view local_name(std::string_view tag_text) {
  // Cutting at the first space, slash or bracket comes before the colon search, so a colon inside
  // an attribute value is not taken for a namespace prefix. "a:hr x" gives "hr".
  const std::size_t end = tag_text.find_first_of(" \t\r\n/>");
  std::string_view name = tag_text.substr(0, end);
  if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

// Direct children of `markup` named `name`, by tag depth; comments, declarations and
// processing instructions are stepped over.
std::vector<Element> children(std::string_view markup, std::string_view name) {
  std::vector<Element> out;
  // Counts the elements currently open around the read position. A tag met at depth 0 is a direct
  // child; deeper ones are only counted, so a "name" nested inside another child is not returned.
  int depth = 0;
  std::optional<Element> open;  // the matching child being read, its inner markup not yet cut
  std::size_t inner_at = 0;
  // The body sets end before the loop's step reads it, so each search resumes at the ">" of the
  // tag just handled, also after a continue.
  for (std::size_t at = markup.find('<'), end; at != std::string_view::npos; at = markup.find('<', end)) {
    end = markup.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view text = markup.substr(at + 1, end - at - 1);
    if (text.starts_with('!') || text.starts_with('?')) continue;
    if (text.starts_with('/')) {
      // The inner markup runs from just after the start tag to the "<" of the end tag that brings
      // depth back to 0. For "<a><b>x</b></a>" and the name "a", depth goes 1, 2, 1, 0 and the
      // inner text is "<b>x</b>".
      if (--depth == 0 && open) out.push_back({open->tag, markup.substr(inner_at, at - inner_at)});
      if (depth == 0) open.reset();
    } else if (text.ends_with('/')) {
      // A self-closed element has no end tag, so it leaves depth alone and is returned at once
      // with empty inner markup.
      if (depth == 0 && local_name(text) == name) out.push_back({text, {}});
    } else if (depth++ == 0 && local_name(text) == name) {
      // The condition raises depth before it compares the name, so start tags with another name
      // are counted too and their end tags balance.
      open = Element{text, {}};
      inner_at = end + 1;
    }
  }
  return out;
}

std::string trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

// The first matching child wins. A missing child and one holding only whitespace both give an
// empty string, and callers treat the two alike.
std::string child_text(std::string_view markup, std::string_view name) {
  const auto found = children(markup, name);
  return found.empty() ? std::string() : trimmed(found.front().inner);
}

std::optional<double> attribute_number(std::string_view tag, std::string_view name) {
  // The leading space and the =" after the name make the match whole: searching for "lat" does not
  // stop at an attribute such as "minlat".
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string value(tag.substr(at + key.size(), tag.find('"', at + key.size()) - at - key.size()));
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  // The whole value must be a number, so "12.5x" is refused because parsing stops at the "x".
  // strtod also accepts "nan" and "inf", which the finite test removes.
  if (value.empty() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Unix milliseconds of a UTC time written 2025-06-21T12:01:29.000Z (fraction optional). A time
// written another way is not counted, so a file that uses one fails the row count, not passes it.
std::optional<std::int64_t> utc_z_ms(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(static_cast<std::size_t>(used));
  std::int64_t ms = 0;
  if (rest.starts_with('.')) {
    std::size_t digits = 1;
    // The scale falls to 0 after three digits, so finer fractions are cut and not rounded: ".9999"
    // gives 999.
    for (int scale = 100; digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])); ++digits) {
      ms += (rest[digits] - '0') * scale;
      scale /= 10;
    }
    rest.remove_prefix(digits);
  }
  if (rest != "Z") return std::nullopt;
  using namespace std::chrono;
  const sys_days date{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}};
  return date.time_since_epoch() / milliseconds(1) + ((h * 60 + mi) * 60 + s) * 1000LL + ms;
}

struct GpxExpected {
  std::uint64_t rows = 0;
  std::int64_t firstTs = 0, lastTs = 0;
  std::string title, teamName;
  std::int64_t boatNumber = 1;
};

bool word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The number a saved log stores for a GPX log: the file name's own when it gives one, else the first
// whole-word number of one to three digits in the team name (never empty here), else 1.
std::int64_t stored_boat_number(std::optional<std::int64_t> from_file_name, const std::string& team) {
  // A number outside 1 to 2147483647 is not clamped; it is ignored, and the search moves on to the
  // team name.
  if (from_file_name && *from_file_name >= 1 && *from_file_name <= 2147483647) return *from_file_name;
  for (std::size_t i = 0; i < team.size();) {
    if (!std::isdigit(static_cast<unsigned char>(team[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < team.size() && std::isdigit(static_cast<unsigned char>(team[j]))) ++j;
    // The digit run must stand alone: "Team 42" gives 42, while "J70" fails because a letter
    // touches it and "Team 1234" fails because the run has four digits.
    if (j - i <= 3 && (i == 0 || !word_byte(team[i - 1])) && (j == team.size() || !word_byte(team[j]))) {
      const int n = std::stoi(team.substr(i, j - i));
      // A run of zeros such as "000" ends the search with 1; later numbers in the name are not
      // tried.
      return n > 0 ? n : 1;
    }
    // Jumps past the whole rejected run, so its tail is not tested as a shorter number of its own.
    i = j;
  }
  return 1;
}

// What the file says: the kept track points (time and position valid), the title from the metadata,
// first track or first route name, and the team and boat number from the file name's stem.
GpxExpected expected_from_gpx(std::string_view text, const std::string& file_name) {
  GpxExpected e;
  const auto roots = children(text, "gpx");
  EXPECT_FALSE(roots.empty());
  // Returning the empty expectation leaves rows at 0, and the caller's check for at least one row
  // then stops the test.
  if (roots.empty()) return e;
  const std::string_view root = roots.front().inner;
  const auto tracks = children(root, "trk");
  for (const Element& trk : tracks) {
    for (const Element& seg : children(trk.inner, "trkseg")) {
      for (const Element& pt : children(seg.inner, "trkpt")) {
        const auto lat = attribute_number(pt.tag, "lat");
        const auto lon = attribute_number(pt.tag, "lon");
        const auto time = utc_z_ms(child_text(pt.inner, "time"));
        // The limits are inclusive: a latitude of exactly 90 or a longitude of exactly 180 is
        // kept. One missing or invalid part drops the whole point.
        if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180 || !time) continue;
        // Points of all tracks and segments share one span and need not be in time order, hence
        // minimum and maximum. The first kept point seeds both, since the default 0 would
        // otherwise win every minimum.
        e.firstTs = e.rows == 0 ? *time : std::min(e.firstTs, *time);
        e.lastTs = e.rows == 0 ? *time : std::max(e.lastTs, *time);
        ++e.rows;
      }
    }
  }
  const auto metadata = children(root, "metadata");
  const auto routes = children(root, "rte");
  // Listed by precedence, and the first non-empty name is taken. The fixed last entry ensures the
  // title is never empty.
  for (const std::string& candidate : {metadata.empty() ? std::string() : child_text(metadata.front().inner, "name"),
                                       tracks.empty() ? std::string() : child_text(tracks.front().inner, "name"),
                                       routes.empty() ? std::string() : child_text(routes.front().inner, "name"),
                                       std::string("No Title")}) {
    if (!candidate.empty()) {
      e.title = candidate;
      break;
    }
  }
  const std::string stem = std::filesystem::path(file_name).stem().string();
  // The team ends at the first dash, the number begins after the last one: "Blue-2024-7.gpx" gives
  // team "Blue" and number 7. Without a dash, find returns npos and the whole stem is the team.
  const std::string team = trimmed(std::string_view(stem).substr(0, stem.find('-')));
  // A stem that starts with a dash, such as "-5", leaves no team text, so the stem itself is used
  // and the name stays non-empty.
  e.teamName = team.empty() ? stem : team;
  std::optional<std::int64_t> from_file_name;
  if (const std::size_t dash = stem.rfind('-'); dash != std::string::npos) {
    const std::string tail = trimmed(std::string_view(stem).substr(dash + 1));
    char* end = nullptr;
    const long long n = std::strtoll(tail.c_str(), &end, 10);
    // The text after the last dash must be a number to its end, so "7b" gives none. A value too
    // large for strtoll comes back as its limit and is later refused by the range test in
    // stored_boat_number.
    if (!tail.empty() && std::isdigit(static_cast<unsigned char>(tail.back())) && *end == '\0') from_file_name = n;
  }
  e.boatNumber = stored_boat_number(from_file_name, e.teamName);
  return e;
}

// The column is a packed run of 8-byte floats, so row i starts at byte 8 * i. A failed read gives
// NaN, which equals nothing, so the caller's comparison fails as well.
double f64_at_index(const Bytes& column, std::size_t i) {
  ByteReader reader(column);
  EXPECT_TRUE(reader.seek(8 * i));
  return reader.f64().value_or(std::nan(""));
}

// A missing or non-numeric value is recorded as a failure and returned as NaN, so no caller has to
// test the pointer first.
double number(const json::Value* v) {
  double d = std::nan("");
  EXPECT_TRUE(v != nullptr && v->to_double(d));
  return d;
}

TEST(GpxImportCommand, every_real_recording_becomes_a_saved_log_with_the_files_rows_times_and_names) {
  const char* env = std::getenv("BW_TESTDATA_DIR");
  const std::filesystem::path dir = std::filesystem::path(env != nullptr ? env : BW_TESTDATA_DIR) / "gpx";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data folder absent: " << dir;
  testing::TempDir data;
  testing::ScopedEnv data_dir("BRIGHTWAKE_DATA_DIR", data.path().string());
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Runtime& rt = **runtime;

  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".gpx") continue;
    ++files;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    // Binary mode keeps the bytes as stored, so the expectation and the import both work on
    // exactly the file's content.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const GpxExpected want = expected_from_gpx(text, name);
    ASSERT_GT(want.rows, 0u);

    const Reply reply = rt.shell.call(make_call(
        "parse_import_source_native",
        json::make_object({{"request", json::make_object({{"providerId", "gpx"},
                                                          {"fileName", name},
                                                          {"bytes", testing::packed_byte_argument(text)}})}})));
    ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
    // The thumbnail is written in its own key order inside the sorted summary.
    EXPECT_NE(reply.text().find(R"("thumbnail":{"contractName":"BrightwakeLibraryThumbnailPayload","contractVersion":1,)"
                                R"("schemaVersion":1,"algorithm":"movement_lod_v1","maxPoints":200,"pointCount":)"),
              std::string::npos);
    const json::Value answer = json::parse_arguments(reply.text()).value();
    const json::Value& summary = *answer.find("summary");
    EXPECT_EQ(summary.find("rows")->as_unsigned(), want.rows);
    EXPECT_EQ(number(summary.find("firstTs")), static_cast<double>(want.firstTs));
    EXPECT_EQ(number(summary.find("lastTs")), static_cast<double>(want.lastTs));
    ASSERT_NE(answer.find("bytes")->packed_bytes(), nullptr);
    const Bytes kf2 = *answer.find("bytes")->packed_bytes();

    auto file = core::probe_kf2_v4(kf2, 1 << 20);
    ASSERT_TRUE(file.ok()) << file.error();
    auto meta = core::kf2_v4_metadata_summary(*file);
    ASSERT_TRUE(meta.ok()) << meta.error();
    EXPECT_EQ(meta->rowsCount, want.rows);
    EXPECT_EQ(meta->firstTs, want.firstTs);
    EXPECT_EQ(meta->lastTs, want.lastTs);
    EXPECT_EQ(meta->headerTitle, want.title);
    EXPECT_EQ(meta->teamName, want.teamName);
    EXPECT_EQ(meta->boatNumber, want.boatNumber);
    EXPECT_EQ(meta->originalFileName, name);

    // Decodes the stored rows themselves, so the count and times are checked in the data as well
    // as in the metadata summary above.
    auto record = core::decode_kf2_v4_with_positions(*file, std::nullopt);
    ASSERT_TRUE(record.ok()) << record.error();
    ASSERT_EQ(record->rowCount, want.rows);
    // Checked before the column is read: each row takes 8 bytes, and the read of the last row
    // below depends on that.
    ASSERT_EQ(record->coreColumns.ts.size(), 8 * want.rows);
    EXPECT_EQ(f64_at_index(record->coreColumns.ts, 0), static_cast<double>(want.firstTs));
    // The index cannot wrap, because want.rows was asserted to be above 0. The last stored row
    // must hold the latest time of the file, whatever order its points came in.
    EXPECT_EQ(f64_at_index(record->coreColumns.ts, want.rows - 1), static_cast<double>(want.lastTs));
    const json::Value* log_name = record->meta.find("logName");
    ASSERT_NE(log_name, nullptr);
    EXPECT_EQ(log_name->as_string(), want.title);
  }
  // A folder without recordings is reported as skipped, since an empty loop would otherwise count
  // as a pass.
  if (files == 0) GTEST_SKIP() << "no GPX files in " << dir;
  rt.app.shutdown();
}

}  // namespace
}  // namespace bw::app
