// Bearing reference conversion and the legacy VKX heading source.
#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw::core {
namespace {

// Checks bearing conversion between true and magnetic north, the fallback heading source and the
// normalising of bearing keys. Most tests run a table of inputs and expected results through one
// function. This helper builds the requests for convert_bearing_reference; without a declination
// argument every optional in DeclinationInput stays empty, so a conversion that needs a
// declination has nothing to work with.
BearingConversionRequest conversion_request(std::optional<double> bearing, std::string from, std::string to,
                                            DeclinationInput declination = {}) {
  return {bearing, std::move(from), std::move(to), declination};
}

TEST(BearingConversion, converts_with_the_sign_of_the_declination) {
  // Magnetic to true adds the declination and true to magnetic subtracts it: 350 + 15 = 365
  // becomes 5, and 5 - 15 = -10 becomes 350. Between equal references the logged 15 is ignored and
  // 0 is reported. Reference names match regardless of case and surrounding spaces.
  DeclinationInput logged15{15.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  struct Case {
    BearingConversionRequest req;
    double bearing;
    double declination;
    std::string source;
  } cases[] = {
      {conversion_request(350, "magnetic", "true", logged15), 5, 15, "logged"},
      {conversion_request(5, "true", "magnetic", logged15), 350, 15, "logged"},
      {conversion_request(-10, "true", "  TRUE ", logged15), 350, 0, "not_required"},
      {conversion_request(720, "Magnetic", "magnetic"), 0, 0, "not_required"},
      // The remainder plus 360, nothing snapped: the result lies in 0 ... 360.
      {conversion_request(-1e-15, "true", "true"), 360, 0, "not_required"},
      {conversion_request(15, "true", "magnetic", logged15), 0, 15, "logged"},
  };
  for (const Case& c : cases) {
    BearingConversionResult r = convert_bearing_reference(c.req);
    // This has to be an ASSERT, because the range checks below dereference the bearing.
    ASSERT_TRUE(r.converted) << c.req.source_reference << " " << *c.req.bearing;
    EXPECT_EQ(r.bearing, c.bearing) << *c.req.bearing;
    EXPECT_EQ(r.declination, c.declination);
    EXPECT_EQ(r.declination_source, c.source);
    EXPECT_FALSE(r.code);
    EXPECT_EQ(r.contract_name, "BrightwakeBearingConversionResult");
    EXPECT_EQ(r.contract_version, 1u);
    EXPECT_GE(*r.bearing, 0.0);
    // The upper bound is inclusive because -1e-15 + 360 rounds to exactly 360: the spacing of
    // doubles there is far larger than 1e-15.
    EXPECT_LE(*r.bearing, 360.0);
  }
}

TEST(BearingConversion, model_declination_converts_both_ways) {
  // The logged value and the timestamp are empty, so the declination must come from the model for
  // decimal year 2027 at latitude -33.9, longitude 151.2.
  DeclinationInput at{std::nullopt, std::nullopt, 2027.0, -33.9, 151.2};
  BearingConversionResult to_true = convert_bearing_reference(conversion_request(100, "magnetic", "true", at));
  ASSERT_TRUE(to_true.converted);
  EXPECT_EQ(to_true.declination_source, "wmm2025");
  EXPECT_NEAR(*to_true.declination, 12.84, 0.05);
  // Going back uses the same date and place, hence the same declination: 100 + 12.84 is about
  // 112.84, and subtracting it again gives 100 within rounding.
  BearingConversionResult back =
      convert_bearing_reference(conversion_request(*to_true.bearing, "true", "magnetic", at));
  EXPECT_NEAR(*back.bearing, 100, 1e-9);
}

TEST(BearingConversion, says_why_it_did_not_convert) {
  DeclinationInput in_2026{std::nullopt, std::nullopt, 2026.0, std::nullopt, std::nullopt};
  // Neither input has a position, yet 2031 must report the date, which fixes that the date is
  // checked before the position. The rows without any declination input likewise show that the
  // bearing and both references are checked before a declination is sought.
  DeclinationInput in_2031{std::nullopt, std::nullopt, 2031.0, std::nullopt, std::nullopt};
  struct Case {
    BearingConversionRequest req;
    std::string code;
    std::string source_reference, target_reference;
  } cases[] = {
      {conversion_request(std::nullopt, "true", "magnetic"), "bearing_unavailable", "true", "magnetic"},
      {conversion_request(kNan, "true", "magnetic"), "bearing_unavailable", "true", "magnetic"},
      {conversion_request(10, "true", "grid"), "target_reference_invalid", "true", "unknown"},
      {conversion_request(10, "true", "unknown"), "target_reference_invalid", "true", "unknown"},
      {conversion_request(10, "grid", "Magnetic"), "source_reference_unknown", "unknown", "magnetic"},
      {conversion_request(10, "unknown", "true"), "source_reference_unknown", "unknown", "true"},
      {conversion_request(10, "magnetic", "true", in_2026), "position_unavailable", "magnetic", "true"},
      {conversion_request(10, "magnetic", "true", in_2031), "date_outside_wmm2025", "magnetic", "true"},
  };
  for (const Case& c : cases) {
    BearingConversionResult r = convert_bearing_reference(c.req);
    EXPECT_FALSE(r.converted) << c.code;
    EXPECT_FALSE(r.bearing) << c.code;
    EXPECT_FALSE(r.declination) << c.code;
    EXPECT_EQ(r.declination_source, "unavailable") << c.code;
    EXPECT_EQ(r.code, c.code);
    // The references are filled in even on failure, in normalised form: "Magnetic" comes back as
    // "magnetic", and an unsupported name such as "grid" as "unknown".
    EXPECT_EQ(r.source_reference, c.source_reference) << c.code;
    EXPECT_EQ(r.target_reference, c.target_reference) << c.code;
  }
}

TEST(BearingConversion, legacy_vkx_logs_get_a_magnetic_heading) {
  auto heading = fallback_bearing_source(" Vakaros VKX ", "RACE.VKX", "Heading");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->key, "heading");
  EXPECT_EQ(heading->reference, "magnetic");
  EXPECT_EQ(heading->declination_key, "declination_deg");
  // Each refusal changes one condition: first the column, then the source label, then the file
  // extension. All three must match for the fallback to apply.
  EXPECT_FALSE(fallback_bearing_source("Vakaros VKX", "RACE.VKX", "cog"));
  EXPECT_FALSE(fallback_bearing_source("vkx", "RACE.VKX", "heading"));
  EXPECT_FALSE(fallback_bearing_source("vakaros vkx", "race.csv", "heading"));
}

TEST(BearingConversion, bearing_keys_normalise_to_letters_digits_and_single_underscores) {
  // Each run of other characters becomes one underscore, and none remains at either end, so "---"
  // yields an empty key. The two bytes of the UTF-8 degree sign also give a single underscore.
  // That literal is split because d and e are hex digits and would otherwise be read as part of
  // the \xB0 escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  Heading (Mag) ", "heading_mag"}, {"COG-true", "cog_true"}, {"--hdg--2--", "hdg_2"},
      {"---", ""},                         {" \t ", ""},                {"TWD\xC2\xB0" "deg", "twd_deg"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(normalize_bearing_key(text), key) << text;
}

}  // namespace
}  // namespace bw::core
