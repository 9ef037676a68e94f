// The lean log snapshot and its per-log revision counters.
#include "brightwake/core/snapshot/lean_log_snapshot.h"

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::lean_log;
using testing::ReadCase;

// A lean log is read from text and from a parsed value, down to its nested metadata, metric
// sources, multiscale levels, derived groups and buffers, and its two revision counters are then
// read alone. The first row checks that each nested part arrives in its field; the later ones
// change the lean_log() fixture to reach one fault or one accepted oddity.
TEST(LeanLogSnapshot, reads_a_log_and_refuses_its_shape_faults) {
  // Contents are not judged: an empty logId, version 7, the largest 64-bit length and empty lists
  // all read. Missing fields are reported in declared order, so contractName comes before buffers
  // whichever was dropped first. A wrong value wins over a missing field, as the row with
  // auxiliaryState 5 and no buffers shows. A repeated key is refused in text even if its value is
  // null. The array form has 13 places, and createdAtMs fills its own with null when empty.
  const std::vector<ReadCase<LeanLogSnapshot>> cases = {
      {lean_log(), "", {}, [](const LeanLogSnapshot& log) {
         EXPECT_EQ(log.length, 1u);
         EXPECT_EQ(log.metadata.log_id, "log-1");
         EXPECT_EQ(log.revisions, (LeanLogRevisions{3, 4}));
         // Comparing the optional with a plain number also proves it is present, since an empty
         // one equals no number.
         EXPECT_EQ(log.created_at_ms, 1700000000000.0);
         EXPECT_EQ(log.value_keys, std::vector<std::string>{"sog"});
         // The size has to be asserted first, because the index below is not checked; at() further
         // down throws on a short list instead.
         ASSERT_EQ(log.metric_sources.size(), 2u);
         EXPECT_EQ(log.metric_sources[1].buffers.values, "value:sog:values");
         ASSERT_EQ(log.multiscale.size(), 1u);
         EXPECT_EQ(log.multiscale[0].levels.at(0).stride, 2u);
         // Key order is part of the expectation: the list is compared element by element.
         EXPECT_EQ(log.derived_groups.at(0).keys, (std::vector<std::string>{"atw", "vmg"}));
         EXPECT_EQ(log.auxiliary_state.annotations.at(0).key, "legList");
         ASSERT_EQ(log.buffers.size(), 2u);
         // The buffer's hex text is already decoded at this point. std::get throws if the elements
         // are held as another type than double, so this line checks the chosen element type as
         // well as the value.
         EXPECT_EQ(std::get<std::vector<double>>(log.buffers[0].data_hex.elements), std::vector<double>{1.0});
       }},
      {lean_log().drop("createdAtMs"), "", {}, [](const LeanLogSnapshot& l) { EXPECT_FALSE(l.created_at_ms); }},
      {lean_log().set("createdAtMs", "null"), "", {}, [](const LeanLogSnapshot& l) { EXPECT_FALSE(l.created_at_ms); }},
      {lean_log().set("createdAtMs", "5"), "", {}, [](const LeanLogSnapshot& l) { EXPECT_EQ(l.created_at_ms, 5.0); }},
      {lean_log().set("createdAtMs", "\"5\""), "invalid type: string \"5\", expected f64"},
      {lean_log().set("createdAtMs", "null").array_text(), "", {},
       [](const LeanLogSnapshot& l) { EXPECT_FALSE(l.created_at_ms); }},
      {lean_log().drop("buffers").array_text(), "invalid length 12, expected struct LeanLogSnapshot with 13 elements"},
      {lean_log().set("extra", "1").array_text(), "trailing characters", "invalid length 14, expected fewer elements in array"},
      {"{}", "missing field `contractName`"},
      {lean_log().drop("buffers"), "missing field `buffers`"},
      {lean_log().drop("buffers").drop("contractName"), "missing field `contractName`"},
      {lean_log().append("createdAtMs", "null"), "duplicate field `createdAtMs`", ""},
      {lean_log().append("logId", "\"log-1\""), "duplicate field `logId`", ""},
      {lean_log().set("logHandle", "7").set("sourceFingerprint", "{\"a\":[1]}"), ""},
      {lean_log().drop("logId").set("LogId", "\"log-1\""), "missing field `logId`"},
      {lean_log().set("contractVersion", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {lean_log().set("contractVersion", "1.0"), "invalid type: floating point `1.0`, expected u32"},
      {lean_log().set("contractVersion", "7").set("contractName", "\"Other\"").set("logId", "\"\""), ""},
      {lean_log().set("length", "-1"), "invalid value: integer `-1`, expected usize"},
      {lean_log().set("length", "18446744073709551615"), ""},
      {lean_log().set("valueKeys", "[]"), ""},
      {lean_log().set("valueKeys", "null"), "invalid type: null, expected a sequence"},
      {lean_log().set("valueKeys", "[\"b\",\"a\",\"a\",3]"), "invalid type: integer `3`, expected a string"},
      {lean_log()
           .set("valueKeys", "[]")
           .set("metricSources", "[]")
           .set("multiscale", "[]")
           .set("derivedGroups", "[]")
           .set("buffers", "[]"),
       ""},
      {lean_log().set("metadata", "null"), "invalid type: null, expected struct LogMetadata"},
      {lean_log().set("auxiliaryState", "5").drop("buffers"), "invalid type: integer `5`, expected struct AuxiliaryState"},
      {lean_log().set("buffers", "[" + testing::packed_buffer().drop("dataHex").text() + "]"), "missing field `dataHex`"},
      // Wrong values under two keys: text meets them in document order, a parsed value in key order.
      {lean_log().set("logId", "1").set("auxiliaryState", "2"), "invalid type: integer `1`, expected a string",
       "invalid type: integer `2`, expected struct AuxiliaryState"},
  };
  testing::expect_reads(cases);
}

TEST(LeanLogRevisions, reads_both_counters) {
  // The row with modelRevision 9 proves that an unknown key is skipped and that keys may come in
  // any order. In the array form the place decides, derivedRevision first, so [3,4] gives the same
  // record. Both counters are u64: -1 is a wrong value, 2.5 a wrong type.
  const std::vector<ReadCase<LeanLogRevisions>> cases = {
      {"[3,4]", "", {}, [](const LeanLogRevisions& r) { EXPECT_EQ(r, (LeanLogRevisions{3, 4})); }},
      {"{\"projectionRevision\":4,\"modelRevision\":9,\"derivedRevision\":3}", "", {},
       [](const LeanLogRevisions& r) { EXPECT_EQ(r, (LeanLogRevisions{3, 4})); }},
      {"{\"derivedRevision\":3}", "missing field `projectionRevision`"},
      {"[3]", "invalid length 1, expected struct LeanLogRevisions with 2 elements"},
      {"{\"derivedRevision\":-1,\"projectionRevision\":0}", "invalid value: integer `-1`, expected u64"},
      {"{\"derivedRevision\":2.5,\"projectionRevision\":0}", "invalid type: floating point `2.5`, expected u64"},
  };
  testing::expect_reads(cases);
}

}  // namespace
}  // namespace bw::core
