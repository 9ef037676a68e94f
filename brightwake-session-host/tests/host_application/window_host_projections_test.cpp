// The built-in host documents: the defaults reader, the families' defaults built from them and the
// picker limits they hold.
#include "brightwake/host/host_application/window_host_projections.h"

#include <gtest/gtest.h>

#include "brightwake/host/host_application/feature_settings_defaults.h"
#include "brightwake/host/host_application/feature_settings_state.h"
#include "brightwake/host/host_application/settings_normalization.h"
#include "brightwake/json/writer.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

// The key must name a known family, because the result of the lookup is dereferenced without a
// check.
std::string family_default(std::string_view key) {
  return json::to_compact(feature_settings_family_default(*feature_settings_family_keys(key)));
}

TEST(WindowHostProjections, defaults_reader_falls_back_to_an_empty_object) {
  // A text cut off in the middle, a root that is not an object and an object without the member
  // all give the same empty object instead of an error.
  EXPECT_EQ(json::to_compact(window_host_projection_defaults("{\"defaults\":")), "{}");
  EXPECT_EQ(json::to_compact(window_host_projection_defaults("[{\"defaults\":{}}]")), "{}");
  EXPECT_EQ(json::to_compact(window_host_projection_defaults("{\"a\":1}")), "{}");
  // A defaults member that is present is returned as it stands, so null stays null and does not
  // become an empty object.
  EXPECT_EQ(json::to_compact(window_host_projection_defaults("{\"defaults\":null}")), "null");
  // Blanks and line ends may follow the document. Any other trailing text, as in the next case,
  // makes the whole text unreadable, even though the defaults before it are complete.
  EXPECT_EQ(json::to_compact(window_host_projection_defaults("{\"defaults\":{\"x\":1}} \r\n")), "{\"x\":1}");
  EXPECT_EQ(json::to_compact(window_host_projection_defaults("{\"defaults\":{}} x")), "{}");
  EXPECT_EQ(json::to_compact(start_default_font_size()), "14");
  EXPECT_EQ(boxplot_zoom_modes(), (std::vector<std::string>{"box", "whiskers", "full"}));
}

TEST(WindowHostProjections, family_defaults_come_from_the_documents) {
  EXPECT_EQ(family_default("race"),
            R"({"contractName":"BrightwakeRaceWindowFeatureSettings","contractVersion":1,"fontSize":14,)"
            R"("numberWeight":520,"textColorMode":"boat"})");
  const json::Value table = feature_settings_family_default(*feature_settings_family_keys("table"));
  // That is 10 + 2 + 2, as the contract counts twice, once for its name and once for its version.
  EXPECT_EQ(table.as_object().size(), 14u);  // ten window defaults, the sort pair, the contract
  // The sort key is present and holds null, unlike the boxplot and segments keys below, which must
  // be missing altogether.
  EXPECT_TRUE(table.find("sortMetricKey")->is_null());
  EXPECT_EQ(*table.find("sortDescending"), json::Value(true));
  EXPECT_NE(family_default("race_setup").find(R"("sharedDayLegs":true)"), std::string::npos);
  // Lines has no document of its own, as the option test confirms, so its defaults are the
  // contract pair alone.
  EXPECT_EQ(family_default("lines"), R"({"contractName":"BrightwakeLinesFeatureSettings","contractVersion":1})");
  EXPECT_EQ(family_default("boxplot").find("valueKeys"), std::string::npos);
  EXPECT_EQ(family_default("segments").find("valueKey"), std::string::npos);
  const std::string track = family_default("track");
  // The quotes on both sides make this match the whole key only; a longer key that starts with
  // zoom would not count.
  EXPECT_EQ(track.find("\"zoom\""), std::string::npos);
  EXPECT_NE(track.find(R"("valuesAlongTrackDensityPercent":100)"), std::string::npos);
  // The comma closes the number, so 140 or 14.5 would not match.
  EXPECT_NE(family_default("start").find(R"("fontSizePx":14,)"), std::string::npos);
  EXPECT_NE(family_default("filters").find(R"("commonPolarDefaults":{"grouping":"boat","mode":"top_percentage"})"),
            std::string::npos);
}

TEST(WindowHostProjections, option_lists_name_their_fields) {
  const FeatureOptionLists& track = feature_family_options("track");
  ASSERT_NE(track.choices_of("valuesAlongTrackDensity"), nullptr);
  ASSERT_NE(track.choices_of("boatRotationMode"), nullptr);
  // The bounds are dereferenced unchecked, so this field must have an entry in the document.
  EXPECT_EQ(track.bounds_of("teamNameAbbreviationMaxChars")->maximum, 24.0);
  EXPECT_EQ(track.choices_of("headingFallback"), nullptr);  // a plain text, not a list
  EXPECT_EQ(feature_family_options("display").choices_of("speedUnit")->size(), 3u);
  EXPECT_EQ(feature_family_options("filters").choices_of("grouping")->size(), 2u);
  EXPECT_EQ(*feature_family_options("table").choices_of("aggregateMode"),
            (std::vector<std::string>{"avg", "median", "mode", "stdev"}));
  // A family without a document still gives option lists, only empty ones, so a caller can ask for
  // them without testing the family first.
  EXPECT_TRUE(feature_family_options("lines").choices.empty());
  EXPECT_EQ(feature_family_document("lines"), nullptr);
}

TEST(WindowHostProjections, picker_presentation_and_table_keys) {
  const json::Value& presentation = value_picker_presentation();
  EXPECT_EQ(presentation.find("pickers")->as_array().size(), 19u);
  const json::Value keys = table_default_value_keys();
  // The size must be settled before front() is read, since that is undefined on an empty array.
  ASSERT_EQ(keys.as_array().size(), 13u);
  EXPECT_EQ(keys.as_array().front(), json::Value("!Time"));
  // With no saved state, normalisation fills the table picker with these same keys. The compact
  // texts also compare their order.
  EXPECT_EQ(json::to_compact(*normalize_picker_state(std::nullopt).find("pickers")->find("tableValues")),
            json::to_compact(keys));
}

}  // namespace
}  // namespace bw::host
