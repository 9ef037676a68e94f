// Derived groups, annotations and auxiliary state.
#include "brightwake/core/snapshot/auxiliary_state.h"

#include "read_cases.h"

namespace bw::core {
namespace {

using testing::ReadCase;

TEST(DerivedGroup, reads_groups_of_keys) {
  // One check serves the object form, the array form and the object with its members swapped, so
  // all three must read to the same group.
  auto wind = [](const DerivedGroup& g) { EXPECT_EQ(g, (DerivedGroup{"wind", {"atw", "vmg"}})); };
  // The second text is the expected error, empty where the read succeeds. Reading checks types but
  // not content: a blank group name, repeated keys and an empty list pass, whereas null in place
  // of the list does not.
  const std::vector<ReadCase<DerivedGroup>> cases = {
      {"{\"group\":\"wind\",\"keys\":[\"atw\",\"vmg\"]}", "", {}, wind},
      {"[\"wind\",[\"atw\",\"vmg\"]]", "", {}, wind},
      {"{\"keys\":[\"atw\",\"vmg\"],\"group\":\"wind\"}", "", {}, wind},
      {"{\"group\":\"\",\"keys\":[\"b\",\"a\",\"a\"]}", ""},
      {"{\"group\":\"wind\",\"keys\":[]}", ""},
      {"{\"group\":\"wind\",\"keys\":null}", "invalid type: null, expected a sequence"},
      {"{\"group\":\"wind\",\"keys\":\"atw\"}", "invalid type: string \"atw\", expected a sequence"},
      {"{\"group\":\"wind\",\"keys\":[5]}", "invalid type: integer `5`, expected a string"},
      {"{}", "missing field `group`"},
  };
  testing::expect_reads(cases);
}

TEST(AuxiliaryState, keeps_maneuver_data_and_annotations_as_they_stand) {
  // Shared by the cases with maneuverData left out and with it null, which must read alike.
  auto nothing = [](const AuxiliaryState& a) {
    EXPECT_FALSE(a.maneuver_data);
    EXPECT_TRUE(a.annotations.empty());
  };
  // Values such as 5 and false are kept as given, so only null counts as no data. The object form
  // may leave maneuverData out, but the array form needs a null in its place, since positions
  // carry the meaning. Annotations are required and may not be null.
  const std::vector<ReadCase<AuxiliaryState>> cases = {
      {"{\"annotations\":[]}", "", {}, nothing},
      {"{\"maneuverData\":null,\"annotations\":[]}", "", {}, nothing},
      {"[null,[]]", "", {}, nothing},
      {"{\"maneuverData\":5,\"annotations\":[]}", "", {},
       [](const AuxiliaryState& a) { EXPECT_EQ(a.maneuver_data, json::Value(std::uint64_t{5})); }},
      {"{\"maneuverData\":false,\"annotations\":[]}", "", {},
       [](const AuxiliaryState& a) { EXPECT_EQ(a.maneuver_data, json::Value(false)); }},
      {"{}", "missing field `annotations`"},
      {"[[]]", "invalid length 1, expected struct AuxiliaryState with 2 elements"},
      {"[]", "invalid length 0, expected struct AuxiliaryState with 2 elements"},
      {"{\"maneuverData\":null,\"maneuverData\":{},\"annotations\":[]}", "duplicate field `maneuverData`", ""},
      {"{\"annotations\":[{\"key\":\"legList\",\"value\":null},[\"custom\",{\"b\":1,\"a\":2,\"b\":3}]]}", "", {},
       [](const AuxiliaryState& a) {
         // The elements are indexed below, so the count is asserted first.
         ASSERT_EQ(a.annotations.size(), 2u);
         // An annotation whose value is null is still kept as an entry.
         EXPECT_TRUE(a.annotations[0].value.is_null());
         EXPECT_EQ(a.annotations[1].key, "custom");
         // Members kept in ascending key order; a repeated member keeps its last value.
         const json::Object& o = a.annotations[1].value.as_object();
         // The text has three members, b, a and b again, which become two.
         ASSERT_EQ(o.size(), 2u);
         EXPECT_EQ(o.begin()->key, "a");
         EXPECT_EQ(o.find("b")->as_unsigned(), 3u);
       }},
      {"{\"annotations\":null}", "invalid type: null, expected a sequence"},
  };
  testing::expect_reads(cases);
}

TEST(PortableAnnotation, requires_a_value_even_when_null) {
  // Here null is a value in its own right, unlike for maneuverData: writing it passes, while
  // leaving the member out is an error. The array form likewise needs both elements.
  const std::vector<ReadCase<PortableAnnotation>> cases = {
      {"{\"key\":\"legList\",\"value\":null}", "", {}, [](const PortableAnnotation& a) { EXPECT_TRUE(a.value.is_null()); }},
      {"{\"key\":\"legList\"}", "missing field `value`"},
      {"[\"legList\"]", "invalid length 1, expected struct PortableAnnotation with 2 elements"},
      {"{\"value\":1}", "missing field `key`"},
      {"7", "invalid type: integer `7`, expected struct PortableAnnotation"},
  };
  testing::expect_reads(cases);
}

}  // namespace
}  // namespace bw::core
