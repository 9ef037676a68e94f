// Performance polar targets: the built-in catalog, the choice of a log's table, table parsing and
// the target speed lookup.
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/polar/polar_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw::core {
namespace {

// Tables hold speeds in km/h while the lookup answers in knots; one knot is 1.852 km/h and this is
// the inverse.
constexpr double kKnotsPerKmh = 0.5399568034557235;

TEST(PolarTarget, reads_numbers_from_digits) {
  EXPECT_EQ(number_from_digits("2411"), 2411);
  EXPECT_EQ(number_from_digits("m10"), 10);
  EXPECT_EQ(number_from_digits("v2"), 2);
  // All digits of the text are joined, not just the first run, so letters between them do not end
  // the number.
  EXPECT_EQ(number_from_digits("a1b2c3"), 123);
  EXPECT_EQ(number_from_digits("none"), 0);
  EXPECT_EQ(number_from_digits("2147483647"), 2147483647);
  // One above the largest 32-bit signed value gives 0, the same answer as a text without digits,
  // instead of wrapping or stopping at the limit.
  EXPECT_EQ(number_from_digits("2147483648"), 0);
  EXPECT_EQ(number_from_digits("99999999999999999999999"), 0);
}

TEST(PolarTarget, file_names_are_read_piece_by_piece_counting_empty_pieces) {
  struct Case {
    const char* name;
    std::int32_t polar_number, config_id, version;
    const char* codes;  // joined with '|'; nullptr: not a polar file name
  };
  // The five leading pieces are number, configuration and three codes, and only the sixth can hold
  // a version, which must start with v: rev3 gives 0. In the doubled separator case the second
  // piece is empty, so the configuration is 0 and M10 slides into the codes.
  const Case cases[] = {
      {"2411 m10_APW_HSB2_LARW.kph.csv", 2411, 10, 0, "APW|HSB2|LARW"},
      {"2411 m10_APW_HSB2_LARW_kph.csv", 2411, 10, 0, "APW|HSB2|LARW"},
      {"2608_m23_APW_LAB2_HSRW2_v3.kph.csv.csv", 2608, 23, 3, "APW|LAB2|HSRW2"},
      {"2608_m23_APW_LAB2_HSRW2_rev3.csv", 2608, 23, 0, "APW|LAB2|HSRW2"},
      {"x_m10a_apw_hsb2_larw", 0, 10, 0, "APW|HSB2|LARW"},
      {"2411_m10_ap-w_straße_larw", 2411, 10, 0, "AP-W|STRASSE|LARW"},
      // Two separators in a row give an empty piece: the pieces behind it move along.
      {"2411__m10_APW_HSB2_v2", 2411, 0, 2, "M10|APW|HSB2"},
      {"2411_m10_APW_HSB2_LARW__v2", 2411, 10, 0, "APW|HSB2|LARW"},
      {"2411 m10_APW_HSB2.kph.csv", 0, 0, 0, nullptr},
      {"polar.csv", 0, 0, 0, nullptr},
      // The catalog reader drops the empty piece of this one; here it is the fifth piece.
      {"2411_m10_APW__HSB2", 2411, 10, 0, "APW||HSB2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_polar_file_name(c.name, "table text");
    if (c.codes == nullptr) {
      EXPECT_FALSE(parsed);
      // A name that is refused has no fields to compare, so the rest of the loop body is skipped.
      continue;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->file_name, c.name);
    EXPECT_EQ(parsed->table, "table text");
    EXPECT_EQ(parsed->polar_number, c.polar_number);
    EXPECT_EQ(parsed->config_id, c.config_id);
    EXPECT_EQ(parsed->version, c.version);
    const auto& codes = parsed->equipment_codes;
    EXPECT_EQ(codes[0] + "|" + codes[1] + "|" + codes[2], c.codes);
  }
  // Without its empty piece this name has four parts, one too few, although the other reader would
  // count five.
  EXPECT_FALSE(parse_polar_catalog_entry("2411_m10__APW_HSB2", "t")) << "the catalog reader drops empty pieces";
}

TEST(PolarTarget, catalog_entries_come_from_their_file_names) {
  auto e = parse_polar_catalog_entry("2608_m23_APW_LAB2_HSRW2_v2.kph.csv", "t");
  ASSERT_TRUE(e);
  // This reader calls the leading number the release and the m number the polar number, whereas
  // the file name reader stores the same two as polar_number and config_id. Mixing them up would
  // match 2608 against 23.
  EXPECT_EQ(e->release, 2608);
  EXPECT_EQ(e->polar_number, 23);
  EXPECT_EQ(e->wing + e->board + e->rudder, "APWLAB2HSRW2");
  EXPECT_EQ(e->version, 2);
  auto spaced = parse_polar_catalog_entry("2411 m1_law_LAB_LARW_archi.kph.csv", "t");
  ASSERT_TRUE(spaced);
  // Codes are stored in upper case whatever the file name uses, and a trailing word such as archi
  // is not taken for a version.
  EXPECT_EQ(spaced->wing, "LAW");
  EXPECT_EQ(spaced->version, 0);
  EXPECT_TRUE(parse_polar_catalog_entry("2505_m10_APW_HSB2_LARW_kph.csv", "t"));
  EXPECT_FALSE(parse_polar_catalog_entry("2411 m10_APW_HSB2.kph.csv", "t"));

  auto catalog = polar_target_catalog();
  ASSERT_TRUE(catalog.ok()) << catalog.error();
  // The count is fixed here, so adding or removing a built-in table means changing this number
  // too.
  ASSERT_EQ(catalog->size(), 40u);
  for (const PolarCatalogEntry& entry : *catalog) {
    SCOPED_TRACE(entry.file_name);
    auto table = parse_polar_csv(entry.table_text);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_GE(table->wind_speeds_kmh.size(), 14u);
    // Rows are sorted by angle when parsed, so the first and last show the range each table
    // covers.
    EXPECT_EQ(table->rows.front().twa_deg, 40.0);
    EXPECT_EQ(table->rows.back().twa_deg, 180.0);
  }
  // The product's own row is carried exactly by the newest table.
  EXPECT_NE(catalog->back().table_text.find(
                "\r\n40,2.94,6.15,9.33,11.13,18.93,25.90,34.27,40.06,46.25,50.35,51.39,51.88,52.31,52.37,52.46\r\n"),
            std::string_view::npos);
}

// Only the fields for number and equipment are filled in; the two identifier fields keep their
// defaults so that a test can set them one at a time.
LogMetadata sailgp_log(std::string polar_number, std::string wing, std::string board, std::string rudder) {
  LogMetadata m;
  m.is_sail_gp_csv = true;
  m.sail_gp_polar_number = std::move(polar_number);
  m.sail_gp_wing_type = std::move(wing);
  m.sail_gp_board_type = std::move(board);
  m.sail_gp_rudder_type = std::move(rudder);
  return m;
}

TEST(PolarTarget, chooses_a_log_table_by_the_first_rule_that_fits) {
  LogMetadata by_id = sailgp_log("", "", "", "");
  by_id.sail_gp_performance_polar_id = "2411_m1_LAW_LAB_LARW";
  LogMetadata by_short_id = sailgp_log("", "", "", "");
  // Outer spaces, hyphens as separators and the file ending must all be tolerated. No release is
  // given, so the newest m10 table is expected, the one from 2508.
  by_short_id.sail_gp_performance_polar_id = " m10-APW-HSB2-LARW.kph.csv ";
  LogMetadata by_config = sailgp_log("", "", "", "");
  by_config.sail_gp_performance_polar_id = "1_2_3";  // too few parts: skipped
  by_config.sail_gp_config_id = "2509/m23/apw/lab2/hsrw2";
  // The number x contains no digits and reads as 0, so the choice has to go by equipment alone.
  LogMetadata by_equipment = sailgp_log("x", "LAW2", "LAB2", "HSRW2");
  LogMetadata fallback = sailgp_log("", "", "", "");

  // Each case leaves the more specific rules without a match. In the second one HSRW does not fit
  // the m10 table, whose rudder code is LARW, so the match on number and equipment fails and the
  // number alone decides.
  struct Case {
    const char* name;
    LogMetadata metadata;
    std::optional<std::string_view> fallback_name;
    const char* file_name;
    const char* source;
  } cases[] = {
      {"number and equipment", sailgp_log("10", "APW", "HSB2", "LARW"), {}, "2508_m10_APW_HSB2_LARW.kph.csv",
       "polar_number_config"},
      {"number alone", sailgp_log("m10", "APW", "HSB2", "HSRW"), {}, "2508_m10_APW_HSB2_LARW.kph.csv",
       "polar_number_latest"},
      {"identifier with release", by_id, {}, "2411 m1_LAW_LAB_LARW_archi.kph.csv", "performance_polar_id_exact"},
      {"identifier without release", by_short_id, {}, "2508_m10_APW_HSB2_LARW.kph.csv",
       "performance_polar_id_latest_config"},
      {"config identifier", by_config, {}, "2509_m23_APW_LAB2_HSRW2.kph.csv", "config_id_exact"},
      {"equipment", by_equipment, {}, "2511_m22_LAW2_LAB2_HSRW2.kph.csv", "equipment_config_latest"},
      {"settings", fallback, " 2411 m2_APW_LAB_LARW.kph.csv ", "2411 m2_APW_LAB_LARW.kph.csv",
       "settings_selection_fallback"},
      {"unknown settings name", fallback, "nothing.csv", "2608_m23_APW_LAB2_HSRW2_v2.kph.csv",
       "catalog_default_fallback"},
      {"catalog default", fallback, {}, "2608_m23_APW_LAB2_HSRW2_v2.kph.csv", "catalog_default_fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = load_performance_polar_target(c.metadata, c.fallback_name);
    ASSERT_TRUE(target.ok()) << target.error();
    ASSERT_TRUE(target->has_value());
    EXPECT_EQ((*target)->file_name, c.file_name);
    EXPECT_EQ((*target)->source, c.source);
    // The flag has to agree with the source name: it is set exactly for the sources ending in
    // _fallback, where nothing in the log itself led to the table.
    EXPECT_EQ((*target)->fallback, std::string_view(c.source).ends_with("_fallback"));
    EXPECT_FALSE((*target)->table.rows.empty());
  }
  // A log not flagged as this kind gets no target even when the settings name a valid table, and
  // that counts as an empty result, not an error.
  auto not_sailgp = load_performance_polar_target(LogMetadata{}, "2411 m2_APW_LAB_LARW.kph.csv");
  ASSERT_TRUE(not_sailgp.ok());
  EXPECT_FALSE(not_sailgp->has_value());
}

TEST(PolarTarget, entries_match_a_configuration_and_its_codes) {
  const PolarFileName entry = parse_polar_file_name("2411 m10_APW_HSB2_LARW.kph.csv", "t").value();
  const std::array<std::string, 3> codes{"APW", "HSB2", "LARW"};
  const std::array<std::string, 3> gap{"APW", "", "LARW"};
  // A number of zero or less does not filter by configuration, and with the flag false the blank
  // code in the middle does not matter.
  EXPECT_TRUE(polar_entry_matches_configuration(entry, 0, false, gap));
  EXPECT_TRUE(polar_entry_matches_configuration(entry, -3, true, codes));
  EXPECT_TRUE(polar_entry_matches_configuration(entry, 10, true, codes));
  EXPECT_TRUE(polar_entry_matches_configuration(entry, 10, false, gap));
  // With the flag true all three codes must agree, so a blank one no longer passes.
  EXPECT_FALSE(polar_entry_matches_configuration(entry, 10, true, gap));
  EXPECT_FALSE(polar_entry_matches_configuration(entry, 11, false, codes));
  // In the named variant a blank code matches anything, but the number must be equal: 0 is no
  // wildcard here, as the third check shows.
  EXPECT_TRUE(polar_entry_matches_named_configuration(entry, 10, gap));
  EXPECT_TRUE(polar_entry_matches_named_configuration(entry, 10, {"", "", ""}));
  EXPECT_FALSE(polar_entry_matches_named_configuration(entry, 0, gap));
  // Codes are compared whole, so HSB does not match HSB2.
  EXPECT_FALSE(polar_entry_matches_named_configuration(entry, 10, {"APW", "HSB", "LARW"}));
}

// The choice reads each catalogue name as the catalogue does: empty parts are dropped, and codes on
// both sides are reduced to ASCII letters and digits before they are compared.
TEST(PolarTarget, chooses_among_catalogue_names_read_with_empty_parts_dropped) {
  // The smallest usable table: one wind speed, one angle and one value, since these cases are
  // about names only.
  constexpr std::string_view kTable = "TWA/TWS,10\n40,5\n";
  struct Case {
    const char* name;
    std::vector<std::string_view> names;
    LogMetadata metadata;
    const char* file_name;  // nullptr: nothing chosen
    const char* source;
  } cases[] = {
      {"a doubled separator is one", {"2411__m10_APW_HSB2_LARW.kph.csv", "2411 m3_HAW_HSB_LARW.kph.csv"},
       sailgp_log("10", "APW", "HSB2", "LARW"), "2411__m10_APW_HSB2_LARW.kph.csv", "polar_number_config"},
      {"an empty code leaves too few parts", {"2411_m10_APW__HSB2.kph.csv"}, sailgp_log("", "", "", ""), nullptr,
       nullptr},
      {"codes drop their punctuation", {"2411 m10_AP-W_HSB2_LARW_v2.kph.csv", "2411 m10_APW_HSB2_LARW_v1.kph.csv"},
       sailgp_log("10", "ap-w", "HSB2", "LARW"), "2411 m10_AP-W_HSB2_LARW_v2.kph.csv", "polar_number_config"},
      {"four pieces name no polar", {"2411 m10_APW_HSB2.kph.csv"}, sailgp_log("10", "", "", ""), nullptr, nullptr},
  };
  // In the punctuation case both names reduce to the same codes for m10, and v2 is expected over
  // v1. Where no name can be read, even the catalogue default has nothing to offer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PolarCatalogItem> catalogue;
    for (std::string_view name : c.names) catalogue.push_back({name, kTable});
    auto target = select_performance_polar_target(catalogue, c.metadata, std::nullopt);
    ASSERT_TRUE(target.ok()) << target.error();
    if (c.file_name == nullptr) {
      EXPECT_FALSE(target->has_value());
      continue;
    }
    if (!target->has_value()) {
      // Recorded without leaving the test, so the remaining cases still run; the skip that follows
      // keeps the empty target from being dereferenced.
      ADD_FAILURE() << "nothing chosen";
      continue;
    }
    EXPECT_EQ((*target)->file_name, c.file_name);
    EXPECT_EQ((*target)->source, c.source);
  }
}

// A table needs at least one numeric wind speed and one row with a numeric angle and a value; text
// of blank lines alone is reported as empty instead.
TEST(PolarTarget, parses_tables_and_refuses_empty_ones) {
  struct Case {
    const char* text;
    const char* error;
  } refusals[] = {
      {"", "Polar CSV is empty"},
      {" \r\n\t\n", "Polar CSV is empty"},
      {"TWA/TWS,a,b\n40,1,2\n", "Polar CSV has no numeric target surface"},
      {"TWA/TWS,10\nx,1\n40,,\n", "Polar CSV has no numeric target surface"},
  };
  for (const Case& c : refusals) {
    auto table = parse_polar_csv(c.text);
    ASSERT_FALSE(table.ok()) << c.text;
    EXPECT_EQ(table.error(), c.error);
  }
  // Blank lines before the header, a label column, a non-numeric header cell, unsorted rows,
  // short rows, cells that do not parse and a row without any value.
  auto table = parse_polar_csv("\r\n  \r\nTWA/TWS (kph), 10 ,x,20\r\n90,5,9,7\r\n40,1,,\r\n 60,2\r\nbad,1,1,1\r\n50,,,\r\n");
  ASSERT_TRUE(table.ok()) << table.error();
  // The column headed x is dropped together with its cells, so the 9 in the row for 90 degrees
  // must not turn up in the values checked below.
  EXPECT_EQ(table->wind_speeds_kmh, (std::vector<double>{10, 20}));
  // The row labelled bad has no angle and the row for 50 has no value, so both go; the remaining
  // rows are put in order as 40, 60 and 90.
  ASSERT_EQ(table->rows.size(), 3u);
  EXPECT_EQ(table->rows[0].twa_deg, 40);
  EXPECT_EQ(table->rows[0].cells, (std::vector<std::optional<double>>{1.0, std::nullopt}));
  EXPECT_EQ(table->rows[1].twa_deg, 60);
  // The short row is padded with an absent value, which keeps each cell lined up with its wind
  // speed.
  EXPECT_EQ(table->rows[1].cells, (std::vector<std::optional<double>>{2.0, std::nullopt}));
  EXPECT_EQ(table->rows[2].cells, (std::vector<std::optional<double>>{5.0, 7.0}));
}

TEST(PolarTarget, looks_up_targets_between_rows_and_columns) {
  // The blank cells are placed on purpose: the rows for 60 and 70 have values only at 20, and the
  // row for 90 has none there.
  auto table = parse_polar_csv("TWA/TWS,10,20,30\n40,10,20,30\n60,,40,\n70,,45,\n90,30,,50\n").value();
  struct Case {
    const char* name;
    double twa, tws;
    std::optional<double> kmh;
  } cases[] = {
      {"on a cell", 40, 20, 20.0},
      {"between columns", 40, 15, 15.0},
      {"negative angle", -40, 15, 15.0},
      {"below the first row", 2, 10, 10.0},
      {"above the last column", 90, 60, 50.0},
      {"below the first column", 40, 0, 10.0},
      {"between rows", 50, 20, 30.0},
      {"only the right cell", 60, 15, 40.0},
      {"one row without a value", 80, 10, 30.0},
      {"nothing in either row", 65, 10, std::nullopt},
      {"angle not finite", kNan, 10, std::nullopt},
      {"speed not finite", 40, std::numeric_limits<double>::infinity(), std::nullopt},
  };
  // Between rows, 50 degrees at 20 lies halfway from 20 to 40 and gives 30. At 60 degrees a wind
  // of 15 may borrow the value at 20, but a wind of exactly 10 uses its own empty cell. That is
  // why 65 degrees at 10 has no target and 80 degrees takes the 30 of the row for 90.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kn = polar_target_speed_kn(table, c.twa, c.tws);
    // Stops here when only one side has a value, because the comparison below reads both.
    ASSERT_EQ(kn.has_value(), c.kmh.has_value());
    if (kn) {
      EXPECT_NEAR(*kn, *c.kmh * kKnotsPerKmh, 1e-12);
    }
  }
  EXPECT_FALSE(polar_target_speed_kn(PolarTargetTable{}, 40, 10));
  // A wind speed between the edges that no neighbouring pair of columns encloses has no target.
  auto gap = parse_polar_csv("TWA/TWS,10,nan,20\n40,1,2,3\n").value();
  // The column headed nan has to be kept: if it were dropped, 15 would lie between 10 and 20 and
  // give 2 km/h.
  EXPECT_FALSE(polar_target_speed_kn(gap, 40, 15));
  // 25 is beyond the last column, so the edge value is used and the unordered column in the middle
  // plays no part.
  EXPECT_TRUE(polar_target_speed_kn(gap, 40, 25));
}

}  // namespace
}  // namespace bw::core
