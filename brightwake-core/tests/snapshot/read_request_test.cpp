// Projection and maneuver read requests, and stored polar filters.
#include "brightwake/core/maneuver/maneuver_detail_read_request.h"
#include "brightwake/core/polar/polar_filter_entry.h"
#include "brightwake/core/session/projection_read_request.h"

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::ObjectText;
using testing::ReadCase;

// An object may stop after the six members given here. An array must reach the ninth element,
// after which offset, limit and filter take their defaults. With six elements `types` still
// defaults, but the next field, `fromTsMs`, does not, so the error says length 7; seven elements
// stop at the same field with the same number. Defaults apply only to what is absent: null for
// `types` or `sailGpFilter` is refused, though null is fine for the two timestamps.
TEST(ManeuverDetailReadRequest, fills_defaulted_fields_in_both_forms) {
  const ObjectText request = {{"contractName", "\"BrightwakeManeuverDetailReadRequest\""},
                              {"contractVersion", "1"},
                              {"logHandle", "4"},
                              {"residentIdentity", "\"r\""},
                              {"maneuverRevision", "2"},
                              {"kind", "\"anything\""}};
  // Shared by the object and the nine-element array, so both forms are held to the same defaults.
  auto defaults = [](const ManeuverDetailReadRequest& r) {
    EXPECT_TRUE(r.types.empty());
    EXPECT_FALSE(r.from_ts_ms || r.to_ts_ms);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(r.limit, 0u);
    EXPECT_EQ(r.sail_gp_filter, default_maneuver_sail_gp_filter_config());
  };
  const std::string six = request.array_text();
  // Cuts off the closing bracket and adds three elements: an empty `types` list and null for each
  // of the two timestamps.
  const std::string nine = six.substr(0, six.size() - 1) + ",[],null,null]";
  const std::vector<ReadCase<ManeuverDetailReadRequest>> cases = {
      {request, "", {}, defaults},
      {nine, "", {}, defaults},
      {six, "invalid length 7, expected struct ManeuverDetailReadRequest with 12 elements"},
      {six.substr(0, six.size() - 1) + ",[]]", "invalid length 7, expected struct ManeuverDetailReadRequest with 12 elements"},
      {ObjectText(request).set("sailGpFilter", "null"), "invalid type: null, expected struct ManeuverSailGpFilterConfig"},
      {ObjectText(request).set("types", "null"), "invalid type: null, expected a sequence"},
      {ObjectText(request).set("offset", "-1"), "invalid value: integer `-1`, expected usize"},
      {ObjectText(request).set("limit", "2.5"), "invalid type: floating point `2.5`, expected usize"},
      {ObjectText(request).set("fromTsMs", "null").set("contractVersion", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
  };
  testing::expect_reads(cases);
}

// Each of the seven fields has a default, so an array may end after any of them, even before the
// first; an eighth element is refused. The keys of `modeByType` are data, not fields, so a
// repeated `tack` is accepted and the last one wins, while a repeated `mode` is refused in text.
// As in the request, null does not stand for a default.
TEST(ManeuverSailGpFilterConfig, takes_any_prefix_of_its_fields) {
  auto defaults = [](const ManeuverSailGpFilterConfig& c) {
    // Written out as literals, so a change to any default shows up here; the request test compares
    // with the default function instead and would follow the change.
    EXPECT_EQ(c, (ManeuverSailGpFilterConfig{"off", {}, true, 1.0, 3.0, 5.0, 1.0}));
  };
  const std::vector<ReadCase<ManeuverSailGpFilterConfig>> cases = {
      {"{}", "", {}, defaults},
      {"[]", "", {}, defaults},
      {"[\"touch_and_go\"]", "", {}, [](const ManeuverSailGpFilterConfig& c) {
         EXPECT_EQ(c.mode, "touch_and_go");
         // A one-element array sets `mode` and nothing else; this field lies past its end and
         // keeps the default 5.0.
         EXPECT_EQ(c.mode3_exit_seconds, 5.0);
       }},
      {"{\"mode2MinSeconds\":2}", "", {}, [](const ManeuverSailGpFilterConfig& c) { EXPECT_EQ(c.mode2_min_seconds, 2.0); }},
      {"{\"modeByType\":{\"tack\":\"mode3_only\"}}", "", {},
       [](const ManeuverSailGpFilterConfig& c) { EXPECT_EQ(c.mode_by_type.at("tack"), "mode3_only"); }},
      {"{\"modeByType\":{\"tack\":3}}", "invalid type: integer `3`, expected a string"},
      {"{\"modeByType\":[]}", "invalid type: sequence, expected a map"},
      {"{\"mode\":null}", "invalid type: null, expected a string"},
      {"{\"mode2AfterHtwOnly\":null}", "invalid type: null, expected a boolean"},
      {"{\"mode2AfterHtwOnly\":false,\"mode\":\"sideways\"}", "", {}, [](const ManeuverSailGpFilterConfig& c) {
         // The default is true, so false proves that the member was read.
         EXPECT_FALSE(c.mode2_after_htw_only);
         EXPECT_EQ(c.mode, "sideways");  // read as given; it acts as "off" where it is applied
       }},
      {"{\"modeByType\":{\"tack\":\"off\",\"tack\":\"mode3_only\"}}", "", {},
       [](const ManeuverSailGpFilterConfig& c) { EXPECT_EQ(c.mode_by_type.at("tack"), "mode3_only"); }},
      {"{\"modeByType\":null}", "invalid type: null, expected a map"},
      {"{\"mode2MinSeconds\":\"2\"}", "invalid type: string \"2\", expected f64"},
      {"{\"mode\":\"off\",\"mode\":\"off\"}", "duplicate field `mode`", ""},  // a parsed value holds one of them
      {"[\"off\",{},true,1,3,5,1,0]", "trailing characters", "invalid length 8, expected fewer elements in array"},
      {"\"off\"", "invalid type: string \"off\", expected struct ManeuverSailGpFilterConfig"},
  };
  testing::expect_reads(cases);
}

// `sourceKind` is taken as free text: `any` reads as well as `multiscale`. An object may leave out
// `levelId` or set it to null, but the array form needs an element for it, so four elements are
// one too few.
TEST(ProjectionReadRequests, read_queries_and_known_auxiliary_states) {
  const std::vector<ReadCase<ProjectionSourceReadQuery>> queries = {
      {"{\"queryId\":\"q\",\"logHandle\":1,\"sourceKind\":\"any\",\"key\":\"k\"}", "", {},
       [](const ProjectionSourceReadQuery& q) { EXPECT_FALSE(q.level_id); }},
      {"{\"queryId\":\"q\",\"logHandle\":1,\"sourceKind\":\"multiscale\",\"key\":\"k\",\"levelId\":null}", ""},
      {"[\"q\",1,\"core\",\"k\"]", "invalid length 4, expected struct ProjectionSourceReadQuery with 5 elements"},
  };
  testing::expect_reads(queries);
  const std::vector<ReadCase<IncrementalReadProjectionRequest>> incremental = {
      {"{\"contractName\":\"c\",\"contractVersion\":1,\"knownAuxiliary\":[[\"l\",1,\"r\",2,3]]}", "", {},
       [](const IncrementalReadProjectionRequest& r) {
         // The five positions fill the entry in declaration order. The object in the next case has
         // `logId` alone, so the error names `logHandle`, the second field.
         EXPECT_EQ(r.known_auxiliary.at(0), (KnownAuxiliaryState{"l", 1, "r", 2, 3}));
       }},
      {"{\"contractName\":\"c\",\"contractVersion\":1,\"knownAuxiliary\":[{\"logId\":\"l\"}]}", "missing field `logHandle`"},
  };
  testing::expect_reads(incremental);
}

// An empty object equals a default entry, so no field is required, yet null is treated field by
// field: refused for `type`, accepted for `mode` and `radiusKn`. A stored list is read more
// leniently than a single entry: an element that fails is left out and the others are kept.
TEST(PolarFilterEntry, reads_entries_and_drops_stored_ones_that_fail) {
  const std::vector<ReadCase<PolarFilterEntry>> cases = {
      {"{}", "", {}, [](const PolarFilterEntry& e) { EXPECT_EQ(e, PolarFilterEntry{}); }},
      {"{\"type\":null}", "invalid type: null, expected a string"},
      {"{\"type\":\"circle\",\"mode\":null,\"radiusKn\":null}", "", {},
       [](const PolarFilterEntry& e) { EXPECT_FALSE(e.mode || e.radius_kn); }},
  };
  testing::expect_reads(cases);
  // One object, one number that is no entry in either form, and one array that ends after its
  // third field.
  auto stored = json::parse("[{\"type\":\"circle\",\"radiusKn\":2},5,[\"sog\",\"above\",10]]");
  ASSERT_TRUE(stored.ok());
  const auto kept = readable_polar_filter_entries(stored.value().as_array());
  // Three stored elements leave two, so positions shift: `kept[1]` below is the third stored one.
  // The assertion must precede the indexing.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].type, "circle");
  EXPECT_EQ(kept[1].threshold_kn, 10.0);
}

}  // namespace
}  // namespace bw::core
