// Metric source descriptors and their buffer references.
#include "brightwake/core/snapshot/metric_source.h"

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::metric_source;
using testing::ReadCase;

// Metric source descriptors and their buffer references are read as text and as parsed values. The
// first test covers the whole descriptor with its free-form metadata, the second the references
// alone, where only the values id is required. Neither reader looks beyond shape and type, so
// agreement between a descriptor and its buffers is not settled here.
TEST(MetricSourceDescriptor, reads_descriptors_with_free_metadata) {
  auto no_metadata = [](const MetricSourceDescriptor& d) { EXPECT_FALSE(d.metadata); };
  // Metadata may be any JSON value, so 5 and false are kept, while null and a missing key both
  // leave it empty. The array form is stricter: without its ninth place the read fails with
  // invalid length 8. A row count of 99 with a buffer id of nowhere still reads, as neither is
  // checked against real buffers. rowCount refuses 10.0 because it is floating point, though
  // whole.
  const std::vector<ReadCase<MetricSourceDescriptor>> cases = {
      {metric_source(), "", {}, [](const MetricSourceDescriptor& d) {
         EXPECT_EQ(d.key, "ts");
         EXPECT_EQ(d.source_kind, "core");
         EXPECT_EQ(d.buffers.values, "core:ts:values");
         EXPECT_FALSE(d.buffers.indexes);
         EXPECT_FALSE(d.metadata);
       }},
      {metric_source().drop("metadata"), "", {}, no_metadata},
      {metric_source().array_text(), "", {}, no_metadata},
      {metric_source().set("metadata", "{\"madeFrom\":\"sog\",\"n\":[1,-2,0.5]}"), "", {},
       [](const MetricSourceDescriptor& d) {
         // The metadata must be present before it is searched on the next line.
         ASSERT_TRUE(d.metadata);
         EXPECT_EQ(d.metadata->find("madeFrom")->as_string(), "sog");
       }},
      {metric_source().set("metadata", "5"), "", {},
       [](const MetricSourceDescriptor& d) { EXPECT_EQ(d.metadata, json::Value(std::uint64_t{5})); }},
      {metric_source().set("metadata", "false"), "", {},
       [](const MetricSourceDescriptor& d) { EXPECT_EQ(d.metadata, json::Value(false)); }},
      {metric_source().drop("metadata").array_text(),
       "invalid length 8, expected struct MetricSourceDescriptor with 9 elements"},
      {metric_source().drop("key").drop("buffers"), "missing field `key`"},
      {metric_source().set("rowCount", "-1"), "invalid value: integer `-1`, expected usize"},
      {metric_source().set("rowCount", "10.0"), "invalid type: floating point `10.0`, expected usize"},
      {metric_source().set("contractVersion", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {metric_source().set("contractVersion", "\"1\""), "invalid type: string \"1\", expected u32"},
      {metric_source().set("extra", "[1]").drop("rowCount").set("RowCount", "1"), "missing field `rowCount`"},
      {metric_source("sog", "subset").set("rowCount", "99").set("buffers", "{\"values\":\"nowhere\"}"), ""},
      {metric_source().set("buffers", "\"core:ts:values\""),
       "invalid type: string \"core:ts:values\", expected struct MetricBufferReferences"},
  };
  testing::expect_reads(cases);
}

TEST(MetricBufferReferences, leaves_the_change_only_ids_absent_when_not_given) {
  // Returns a check for one expected pair of ids. They are copied into the inner lambda, which
  // outlives this call. An expected nullopt matches only an empty id, so an empty string would
  // fail.
  auto ids = [](std::optional<std::string> indexes, std::optional<std::string> timestamps) {
    return [=](const MetricBufferReferences& r) {
      EXPECT_EQ(r.values, "v");
      EXPECT_EQ(r.indexes, indexes);
      EXPECT_EQ(r.timestamps, timestamps);
    };
  };
  // Unlike the descriptor, this array may stop after the first place. To give timestamps without
  // indexes, null must hold the middle place, as in the row with v, null and t. An empty array
  // fails at length 0 because values is required, and a fourth element is refused.
  const std::vector<ReadCase<MetricBufferReferences>> cases = {
      {"{\"values\":\"v\"}", "", {}, ids(std::nullopt, std::nullopt)},
      {"[\"v\"]", "", {}, ids(std::nullopt, std::nullopt)},
      {"[\"v\",\"i\"]", "", {}, ids("i", std::nullopt)},
      {"[\"v\",null,\"t\"]", "", {}, ids(std::nullopt, "t")},
      {"{\"timestamps\":\"t\",\"indexes\":\"i\",\"values\":\"v\"}", "", {}, ids("i", "t")},
      {"[]", "invalid length 0, expected struct MetricBufferReferences with 3 elements"},
      {"[\"v\",\"i\",\"t\",\"x\"]", "trailing characters", "invalid length 4, expected fewer elements in array"},
      {"{\"indexes\":\"i\"}", "missing field `values`"},
      {"{\"values\":\"v\",\"indexes\":3}", "invalid type: integer `3`, expected a string"},
  };
  testing::expect_reads(cases);
}

}  // namespace
}  // namespace bw::core
