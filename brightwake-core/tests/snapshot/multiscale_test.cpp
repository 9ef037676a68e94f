// Multiscale values, their levels and the levels' buffer references.
#include "brightwake/core/snapshot/multiscale.h"

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::multiscale_level;
using testing::ReadCase;

// The object form may leave out `updatedAtMs`, but the array form is positional and needs its
// three elements. Elements are judged in order: `["sog",null]` runs out after two and is a length
// error, while `["sog",[]]` fails sooner, because `[]` sits where `updatedAtMs` expects a number.
// A repeated key is refused only in the text; a parsed value holds one of the two, so that case
// gives an empty value error and the second read must succeed.
TEST(MultiscaleValue, reads_values_with_their_levels) {
  const std::vector<ReadCase<MultiscaleValue>> cases = {
      {"{\"key\":\"sog\",\"levels\":[]}", "", {}, [](const MultiscaleValue& v) {
         EXPECT_EQ(v.key, "sog");
         EXPECT_FALSE(v.updated_at_ms);
         EXPECT_TRUE(v.levels.empty());
       }},
      {"[\"sog\",null,[]]", "", {}, [](const MultiscaleValue& v) { EXPECT_FALSE(v.updated_at_ms); }},
      {"[\"sog\",1700000000000,[" + multiscale_level().array_text() + "]]", "", {}, [](const MultiscaleValue& v) {
         EXPECT_EQ(v.updated_at_ms, 1700000000000.0);
         ASSERT_EQ(v.levels.size(), 1u);
         // The level is in array form here while its own `buffers` member is still an object, so
         // the two forms may be mixed from one depth to the next.
         EXPECT_EQ(v.levels[0].buffers.row_indexes, "multiscale:sog:x2:row_indexes");
       }},
      {"[\"sog\",null]", "invalid length 2, expected struct MultiscaleValue with 3 elements"},
      {"[\"sog\",[]]", "invalid type: sequence, expected f64"},
      {"{\"key\":\"sog\",\"updatedAtMs\":null,\"updatedAtMs\":5,\"levels\":[]}", "duplicate field `updatedAtMs`", ""},
      {"{\"key\":\"sog\",\"updatedAtMs\":true,\"levels\":[]}", "invalid type: boolean `true`, expected f64"},
      {"{\"Key\":\"sog\",\"levels\":[]}", "missing field `key`"},
      {"{}", "missing field `key`"},
      {"{\"key\":\"sog\",\"levels\":[5]}", "invalid type: integer `5`, expected struct MultiscaleLevel"},
  };
  testing::expect_reads(cases);
}

// Reading checks that `stride` is a usize and no more: 0 reads, -1 is an invalid value and 2.5 an
// invalid type. An object may omit `createdAtMs`; the array form may not, and with `buffers`
// dropped too the four elements left fall short of six.
TEST(MultiscaleLevel, reads_levels_and_refuses_bad_strides) {
  const std::vector<ReadCase<MultiscaleLevel>> cases = {
      {multiscale_level(), "", {}, [](const MultiscaleLevel& l) {
         EXPECT_EQ(l.level_id, "x2");
         EXPECT_EQ(l.stride, 2u);
         EXPECT_EQ(l.created_at_ms, 5.0);
         EXPECT_EQ(l.buffers.timestamps, "multiscale:sog:x2:timestamps");
       }},
      {multiscale_level().drop("createdAtMs"), "", {}, [](const MultiscaleLevel& l) { EXPECT_FALSE(l.created_at_ms); }},
      {multiscale_level().set("stride", "0").set("extra", "{}"), ""},
      {multiscale_level().set("stride", "-1"), "invalid value: integer `-1`, expected usize"},
      {multiscale_level().set("stride", "2.5"), "invalid type: floating point `2.5`, expected usize"},
      {multiscale_level().set("createdAtMs", "\"5\""), "invalid type: string \"5\", expected f64"},
      {multiscale_level().drop("buffers").drop("createdAtMs").array_text(),
       "invalid length 4, expected struct MultiscaleLevel with 6 elements"},
      {multiscale_level().drop("levelId").drop("buffers"), "missing field `levelId`"},
      {"{}", "missing field `levelId`"},
      {multiscale_level().set("buffers", "{}"), "missing field `timestamps`"},
      {multiscale_level().set("buffers", "[\"t\",\"v\",\"r\"]"), "", {}, [](const MultiscaleLevel& l) {
         // The array fills the references in the order timestamps, values, row indexes. The outer
         // parentheses keep the commas inside the braces from splitting the macro's arguments.
         EXPECT_EQ(l.buffers, (MultiscaleBufferReferences{"t", "v", "r"}));
       }},
      {multiscale_level().set("buffers", "{\"timestamps\":\"t\",\"values\":\"v\",\"rowindexes\":\"r\"}"),
       "missing field `rowIndexes`"},
      {multiscale_level().set("buffers", "{\"values\":\"v\",\"rowIndexes\":\"r\"}"), "missing field `timestamps`"},
      // The text meets `stride` first, a parsed value `buffers` (its key sorts first).
      {multiscale_level().set("stride", "\"2\"").set("buffers", "7"), "invalid type: string \"2\", expected usize",
       "invalid type: integer `7`, expected struct MultiscaleBufferReferences"},
  };
  testing::expect_reads(cases);
}

}  // namespace
}  // namespace bw::core
