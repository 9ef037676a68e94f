// Column signatures and header renames of the CSV dialects, and the analyser's candidate formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/imports/csv/csv_candidates.h"
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"

namespace bw::core {
namespace {

using Names = std::vector<std::string>;

// Takes the list by value, so the shared base list stays whole for later cases. std::erase removes
// every equal entry. A name that is not in the list changes nothing, so a misspelt one would leave
// the full header under test.
Names without(Names names, const std::string& name) {
  std::erase(names, name);
  return names;
}

// Added names go in front of the base list, which moves the base columns along and so checks that
// position does not matter. Duplicates are kept: the TF35 case ends up with "timestamp" twice and
// must still pass.
Names with_names(Names names, std::initializer_list<std::string> more) {
  names.insert(names.begin(), more);
  return names;
}

TEST(CsvSignatures, pass_only_with_every_required_name_in_any_order) {
  // Listed with the time and position columns last, and with one unknown name, so a check that
  // relied on order or on an exact column set would fail.
  const Names vakaros = {"trim", "heel", "hdg_true", "cog", "sog_kts", "longitude", "latitude", "timestamp", "extra"};
  // Has no magnetic heading on purpose: either "heading_mag" or "hdg_mag" completes it, and
  // without one of them the header is refused.
  const Names sailteck = {"timestamp", "latitude", "longitude", "sog_kts", "cog_true", "trim"};
  // Has no wind columns. A case passes once direction, true speed and apparent speed are added, in
  // short or long names; leaving out the apparent speed alone is enough for refusal.
  const Names bg = {"timestamp", "latitude", "longitude", "sog", "cog"};
  const Names tf35 = {"timestamp", "latitude", "longitude", "sog", "tws", "twd", "cog", "heightport",
                      "heightstbd", "portlat", "portlon", "stbdlat", "stbdlon"};
  using Check = bool (*)(std::span<const std::string>);
  struct Case {
    const char* what;
    Check check;
    Names names;
    bool expected;
  };
  const Case cases[] = {
      {"vakaros with extras", is_vakaros_header, vakaros, true},
      {"vakaros without trim", is_vakaros_header, without(vakaros, "trim"), false},
      {"sailteck heading_mag", is_sailteck_header, with_names(sailteck, {"heading_mag"}), true},
      {"sailteck hdg_mag", is_sailteck_header, with_names(sailteck, {"hdg_mag"}), true},
      {"sailteck no heading", is_sailteck_header, sailteck, false},
      {"b&g short wind names with twd_mag", is_b_and_g_header, with_names(bg, {"twd_mag", "tws_kn", "aws_kn"}), true},
      {"b&g long wind names", is_b_and_g_header,
       with_names(bg, {"true_wind_direction_m", "true_wind_speed_m_s", "apparent_wind_speed_m_s"}), true},
      {"b&g without aws_kn", is_b_and_g_header, with_names(bg, {"twd", "tws_kn"}), false},
      {"b&g without cog", is_b_and_g_header, with_names(without(bg, "cog"), {"twd", "tws_kn", "aws_kn"}), false},
      {"sailgp leg number only", is_sailgp_header, {"trk_leg_num"}, true},
      {"sailgp core columns only", is_sailgp_header, {"timestamp", "latitude", "longitude"}, false},
      {"tf35 with others", is_tf35_full_telemetry_header, with_names(tf35, {"awa", "timestamp"}), true},
      {"tf35 without stbdlon", is_tf35_full_telemetry_header, without(tf35, "stbdlon"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check(c.names), c.expected) << c.what;
  // An empty header must be refused too. A check that looped over the given columns instead of the
  // required ones would pass here.
  for (Check check : {is_vakaros_header, is_sailteck_header, is_b_and_g_header, is_sailgp_header,
                      is_tf35_full_telemetry_header}) {
    EXPECT_FALSE(check(Names{}));
  }
}

TEST(CsvHeaderRenames, tf35_android_names) {
  const Names raw = {"ES_IN_GPS_RMC_SOG", "ES_IN_WIND_ANGLE", "Date", "heel", "es_in_", "ES IN AHRS TRIM"};
  // Starts with an entry to show that the function appends to its output and does not clear it. A
  // caller that reuses a vector must empty it first.
  Names out = {"kept"};
  normalize_tf35_header_names(raw, out);
  // Cleaning drops the trailing "_", so a bare prefix keeps its name.
  EXPECT_EQ(out, (Names{"kept", "sog", "wind_angle", "timestamp", "heel", "es_in", "pitch"}));
}

TEST(CsvHeaderRenames, e1_names_by_dialect) {
  // Holds the source names of both dialects, so each call also proves that the other dialect's
  // names pass through unchanged.
  const Names names = {"lat", "lon", "vgpsracebirdkph", "latitude_deg", "trim_deg", "boost", "speed_kph", "timestamp"};
  EXPECT_EQ(normalize_e1_header_names(names, E1Dialect::e1_new),
            (Names{"latitude", "longitude", "sog", "latitude_deg", "trim_deg", "boost", "speed_kph", "timestamp"}));
  EXPECT_EQ(normalize_e1_header_names(names, E1Dialect::e1_racing),
            (Names{"lat", "lon", "vgpsracebirdkph", "latitude", "trim", "boost_unk", "sog", "timestamp"}));
}

TEST(CsvHeaderRenames, selects_travel_and_changes_columns) {
  // "change_count" and the capitalised "Travel" are not selected, and the selected names keep
  // their input order.
  EXPECT_EQ(select_travel_change_columns(Names{"foil_travel_port", "change_count", "sail_changes", "Travel"}),
            (Names{"foil_travel_port", "sail_changes"}));
  // Generic Track CSV leaves them out only beside both "rowcount" and "pitchtarget".
  EXPECT_EQ(generic_track_ignored_keys(Names{"rowcount", "pitchtarget", "travel_distance", "tack_changes", "sog"}),
            (Names{"travel_distance", "tack_changes"}));
  // Without "pitchtarget" the result is empty, so both columns stay in the import.
  EXPECT_EQ(generic_track_ignored_keys(Names{"rowcount", "travel_distance", "tack_changes"}), Names{});
}

TEST(CandidateFormats, collects_text_formats_and_orders_them_by_bytes) {
  const std::vector<json::Value> candidates = {
      json::make_object({{"format", "iso"}}),     json::make_object({{"format", "unix-ms"}}),
      json::make_object({{"format", "iso"}}),     json::make_object({{"format", json::Value()}}),
      json::make_object({{"format", 3u}}),        json::make_object({{"columns", json::Array{}}}),
      json::Value("format"),                      json::make_object({{"format", "a"}}),
      json::make_object({{"format", "Z"}}),
  };
  // Entries whose format is null, a number or absent are skipped, as is the bare string. Input
  // order and the repeated "iso" are kept.
  EXPECT_EQ(collect_candidate_formats(candidates), (Names{"iso", "unix-ms", "iso", "a", "Z"}));
  const auto distinct = distinct_candidate_formats(candidates);
  // Byte order puts "Z" (0x5A) before "a" (0x61); a comparison that ignored case would swap them.
  EXPECT_EQ(Names(distinct.begin(), distinct.end()), (Names{"Z", "a", "iso", "unix-ms"}));
  EXPECT_TRUE(distinct_candidate_formats({}).empty());
}

}  // namespace
}  // namespace bw::core
