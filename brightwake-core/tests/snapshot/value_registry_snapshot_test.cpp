// The value registry snapshot, its definitions and their extension fields.
#include "brightwake/core/snapshot/value_registry_snapshot.h"

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::ReadCase;
using testing::value_definition;
using testing::value_registry;

// Each row alters the fixture registry and gives the message expected of the read, empty where it
// should succeed. Struct and sequence both refuse null by naming what they wanted. The row with
// "other" as key normalization and definition b ahead of a still reads, so neither that text nor
// the order of rows is checked here. Dropping `rows` from the array form leaves 4 of 5 elements,
// and the fault is a length rather than a missing field.
TEST(ValueRegistrySnapshot, reads_registries_and_refuses_their_shape_faults) {
  const std::vector<ReadCase<ValueRegistrySnapshot>> cases = {
      {value_registry(), "", {}, [](const ValueRegistrySnapshot& r) {
         EXPECT_EQ(r.default_definition.key, "defaultvalues");
         // Must stop the check on a wrong count, since the lines below index row 0.
         ASSERT_EQ(r.rows.size(), 1u);
         EXPECT_EQ(r.rows[0].digits_show, 2);
         EXPECT_EQ(r.rows[0].add_gain, 1.0);
         EXPECT_TRUE(r.rows[0].fast_tree_base);
         // Extension values stay text: "TRUE" is kept as written, while `fast_tree_base` above is
         // a real boolean.
         EXPECT_EQ(r.rows[0].extension_fields.at(0), (ValueExtensionField{"issmoothable", "TRUE"}));
       }},
      {value_registry().set("defaultDefinition", value_definition("defaultvalues").array_text()).set("rows", "[]").array_text(),
       ""},
      {value_registry().set("defaultDefinition", "null"), "invalid type: null, expected struct ValueDefinition"},
      {value_registry().set("rows", "null"), "invalid type: null, expected a sequence"},
      {value_registry().set("keyNormalization", "\"other\"").set("rows", "[" + value_definition("b").text() + "," +
                                                                         value_definition("a").text() + "]"),
       ""},
      {value_registry().drop("rows").array_text(), "invalid length 4, expected struct ValueRegistrySnapshot with 5 elements"},
  };
  testing::expect_reads(cases);
}

// Kinds are not converted, with one exception: the integer 1 is accepted for the floating point
// `addGain`, yet refused for the boolean `calcRate`. `digitsShow` must fit 0 to 255, so 9 reads
// while 256, -1 and 2.5 fail. Key names are matched with case, so `showname` does not stand in for
// `showName`. With `units` and `key` both gone, `key` is the one reported.
TEST(ValueDefinition, reads_definitions_with_exact_kinds) {
  // The array form is strict about length: 20 and 22 elements both fail against 21, while the
  // object form lets the additional key `digitssave` through. Where a row has a second message,
  // the same input has two expected outcomes: the repeated `showName` is a duplicate in the first
  // and has an empty message in the second.
  const std::vector<ReadCase<ValueDefinition>> cases = {
      {value_definition().drop("extensionFields"), "missing field `extensionFields`"},
      {value_definition().set("extensionFields", "[]"), ""},
      {value_definition().drop("units").drop("key"), "missing field `key`"},
      {value_definition().drop("fastTreeBase"), "missing field `fastTreeBase`"},
      {value_definition().drop("extensionFields").array_text(),
       "invalid length 20, expected struct ValueDefinition with 21 elements"},
      {"[]", "invalid length 0, expected struct ValueDefinition with 21 elements"},
      {value_definition().set("x", "1").array_text(), "trailing characters",
       "invalid length 22, expected fewer elements in array"},
      {value_definition().set("abbreviation", "null"), "invalid type: null, expected a string"},
      {value_definition().set("digitsShow", "9"), ""},
      {value_definition().set("digitsShow", "256"), "invalid value: integer `256`, expected u8"},
      {value_definition().set("digitsShow", "-1"), "invalid value: integer `-1`, expected u8"},
      {value_definition().set("digitsShow", "2.5"), "invalid type: floating point `2.5`, expected u8"},
      {value_definition().set("addGain", "1"), "", {}, [](const ValueDefinition& d) { EXPECT_EQ(d.add_gain, 1.0); }},
      {value_definition().set("changeMinTimeMs", "\"1000\""), "invalid type: string \"1000\", expected f64"},
      {value_definition().set("calcRate", "\"true\""), "invalid type: string \"true\", expected a boolean"},
      {value_definition().set("calcRate", "1"), "invalid type: integer `1`, expected a boolean"},
      {value_definition().set("calcRate", "null"), "invalid type: null, expected a boolean"},
      {value_definition().set("extensionFields", "[{\"name\":\"n\",\"value\":2}]"), "invalid type: integer `2`, expected a string"},
      {value_definition().set("extensionFields", "[{\"name\":\"n\",\"value\":true}]"),
       "invalid type: boolean `true`, expected a string"},
      {value_definition().set("extensionFields", "[[\"circularlocked\",\"TRUE\"]]"), ""},
      {value_definition().set("extensionFields", "[[\"circularlocked\"]]"),
       "invalid length 1, expected struct ValueExtensionField with 2 elements"},
      {value_definition().set("digitssave", "3"), ""},
      {value_definition().drop("showName").set("showname", "\"S\""), "missing field `showName`"},
      {value_definition().append("showName", "\"SOG\""), "duplicate field `showName`", ""},
  };
  testing::expect_reads(cases);
}

}  // namespace
}  // namespace bw::core
