// Mutation requests by value and by text: single mutations, batches and packed batch directories.
#include "brightwake/core/session/mutation_request.h"

#include <cmath>

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::ObjectText;
using testing::ReadCase;

// Holds the members shared by the cases below; everything else in a request is optional to the
// reader. Each call returns a fresh builder, so edits in one case can't leak into another. The
// chained calls return a reference to that temporary, which is converted to a string before the
// full expression ends.
ObjectText mutation() {
  return {{"contractName", "\"BrightwakeCoreSessionMutationRequest\""},
          {"contractVersion", "1"},
          {"command", "\"setValueColumn\""},
          {"key", "\"sog\""}};
}

// The reader doesn't judge whether a command exists or a key is empty: `noSuchCommand` with an
// empty key reads. A key in the wrong case, such as `LogHandle`, counts as unknown and is passed
// over. Optional members may be null or absent in an object, but an array must have exactly 22
// elements: 21 is a length error in both reads, while 23 gives trailing characters in text and a
// length error from a value. In the case with two wrong values, `command` keeps its place before
// `values` and also sorts first, so both reads name it.
TEST(CoreSessionMutationRequest, reads_the_fields_a_command_uses) {
  const std::vector<ReadCase<CoreSessionMutationRequest>> cases = {
      {mutation(), "", {}, [](const CoreSessionMutationRequest& m) {
         // Joined with ||, any one of these seven members being present fails the check.
         EXPECT_FALSE(m.log_handle || m.values || m.log_snapshot || m.multiscale_level || m.wind_annotations ||
                      m.removed_indexes || m.metadata_snapshot);
       }},
      {mutation().set("command", "\"noSuchCommand\"").set("key", "\"\""), ""},
      {mutation().set("logHandle", "null"), ""},
      {mutation().set("logHandle", "-1"), "invalid value: integer `-1`, expected u64"},
      {mutation().set("expectedLength", "1.5"), "invalid type: floating point `1.5`, expected usize"},
      {mutation().set("values", "[1,null,2.5]"), "", {}, [](const CoreSessionMutationRequest& m) {
         // A failed ASSERT leaves only this lambda, before the dereference on the next line; the
         // remaining cases of the table still run.
         ASSERT_TRUE(m.values);
         // A null inside the list becomes an empty element instead of being skipped, so later
         // values keep their row positions. A null in place of the whole list leaves `values`
         // unset, as the next case shows.
         EXPECT_EQ(*m.values, (std::vector<std::optional<float>>{1.0f, std::nullopt, 2.5f}));
       }},
      {mutation().set("values", "null"), "", {}, [](const CoreSessionMutationRequest& m) { EXPECT_FALSE(m.values); }},
      {mutation().set("values", "[true]"), "invalid type: boolean `true`, expected f32"},
      {mutation().set("metadataPatch", "5"), "", {},
       [](const CoreSessionMutationRequest& m) { EXPECT_EQ(m.metadata_patch, json::Value(std::uint64_t{5})); }},
      {mutation().set("removedIndexes", "[2147483648]"), "invalid value: integer `2147483648`, expected i32"},
      {mutation().set("windDerivedKeys", "[5]"), "invalid type: integer `5`, expected a string"},
      {mutation().set("windAnnotations", "[{\"key\":\"legList\",\"value\":[]}]").set("logHandles", "[1,2]"), ""},
      {mutation().set("logSnapshot", "null"), "", {}, [](const CoreSessionMutationRequest& m) { EXPECT_FALSE(m.log_snapshot); }},
      {mutation().set("command", "\"upsertLog\"").set("logSnapshot", testing::lean_log()), "", {},
       [](const CoreSessionMutationRequest& m) {
         ASSERT_TRUE(m.log_snapshot);
         // The count comes from `lean_log()`, which packs one f64 and one f32 buffer; adding a
         // buffer there changes this number.
         EXPECT_EQ(m.log_snapshot->buffers.size(), 2u);
       }},
      {mutation().set("metadataSnapshot", "{}"), ""},
      {mutation().set("metadataSnapshot", "[null,null,null]"), ""},
      {mutation().set("metadataSnapshot", "[]"),
       "invalid length 0, expected struct ShiftLogTimeMetadataSnapshot with 3 elements"},
      {mutation().set("multiscaleLevel", "{\"stride\":2,\"length\":2,\"source\":\"runtime\",\"timestamps\":[1,2],"
                                         "\"values\":[null,1],\"rowIndexes\":[0,2]}"),
       "", std::nullopt,
       [](const CoreSessionMutationRequest& m) {
         // A row without a value is kept as the level keeps it: NaN.
         ASSERT_EQ(m.multiscale_level->values.size(), 2u);
         // NaN is unequal to itself, so this needs `isnan` where the next line can use a plain
         // comparison.
         EXPECT_TRUE(std::isnan(m.multiscale_level->values[0]));
         EXPECT_EQ(m.multiscale_level->values[1], 1.0f);
       }},
      {mutation().set("multiscaleLevel", "{\"stride\":2,\"length\":2,\"source\":\"runtime\"}"), "missing field `timestamps`"},
      {"[\"n\",1,\"c\",null,\"k\",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "invalid length 21, expected struct CoreSessionMutationRequest with 22 elements"},
      {"[\"n\",1,\"c\",null,\"k\",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,1]",
       "trailing characters", "invalid length 23, expected fewer elements in array"},
      // A wrong value is reported before a missing field; of two wrong values, text meets them in its own
      // order and a parsed value in key order.
      {mutation().drop("command").set("values", "[\"x\"]"), "invalid type: string \"x\", expected f32"},
      {mutation().set("values", "\"x\"").set("command", "5"), "invalid type: integer `5`, expected a string"},
      {mutation().set("LogHandle", "5"), "", {}, [](const CoreSessionMutationRequest& m) { EXPECT_FALSE(m.log_handle); }},
  };
  testing::expect_reads(cases);
}

TEST(AtomicMutationBatchRequest, reads_batches_and_packed_directories) {
  const std::string batch = "{\"contractName\":\"b\",\"contractVersion\":1,\"transactionId\":\"t\",\"expectedModelRevision\":3,"
                            "\"mutations\":%s}";
  // Works on a copy, so `batch` keeps its placeholder for the next call. The two characters of
  // `%s` are replaced by the whole list text; without the placeholder, `find` would return npos
  // and `replace` would throw.
  auto with = [&](const std::string& mutations) {
    std::string text = batch;
    return text.replace(text.find("%s"), 2, mutations);
  };
  const std::vector<ReadCase<AtomicMutationBatchRequest>> batches = {
      {with("[]"), ""},
      {with("[" + mutation().text() + "]"), ""},
      {with("[\"m\"]"), "invalid type: string \"m\", expected struct CoreSessionMutationRequest"},
  };
  testing::expect_reads(batches);
  // At most 10,000 mutations: the one past the bound is refused as the list is read.
  const auto repeated = [&](std::size_t n) {
    std::string list = "[";
    // The comma goes before each item but the first, so n = 0 gives `[]` and n = 2 gives one
    // comma.
    for (std::size_t i = 0; i < n; ++i) list += (i > 0 ? "," : "") + mutation().text();
    return with(list + "]");
  };
  // Exactly at the bound must still read; the same list with one more mutation, below, must not.
  // The pair pins the limit from both sides.
  auto within = json::read_contract_from_text<AtomicMutationBatchRequest>(repeated(kMaxAtomicBatchMutations));
  ASSERT_TRUE(within.ok()) << within.error();
  EXPECT_EQ(within->mutations.size(), kMaxAtomicBatchMutations);
  auto beyond = json::read_contract_from_text<AtomicMutationBatchRequest>(repeated(kMaxAtomicBatchMutations + 1));
  ASSERT_FALSE(beyond.ok());
  // Searches within the message because a text error may carry its position at the end. The
  // numbers are written out, so changing `kMaxAtomicBatchMutations` means changing this string as
  // well.
  EXPECT_NE(beyond.error().find("invalid length 10001, expected a sequence of at most 10000 elements"), std::string::npos)
      << beyond.error();
  // Covers the separate entry point that takes a parsed value; the table above goes through the
  // generic readers.
  ASSERT_TRUE(atomic_mutation_batch_request_from_value(json::parse(with("[]")).value()).ok());

  // The sizes agree with each other: two f32 elements of 4 bytes make a `byteLength` of 8. There
  // is no validity offset, which the first case shows to be optional, whereas `validityLength` is
  // required. The builder is const, so cases that edit it copy it first.
  const ObjectText field = {{"mutationIndex", "0"}, {"field", "\"values\""}, {"scalarType", "\"f32\""},
                            {"count", "2"},         {"relativeOffset", "0"}, {"byteLength", "8"},
                            {"validityLength", "1"}, {"alignment", "8"}};
  const std::vector<ReadCase<PackedAtomicMutationField>> fields = {
      {field, "", {}, [](const PackedAtomicMutationField& f) { EXPECT_FALSE(f.validity_offset); }},
      {ObjectText(field).drop("validityLength"), "missing field `validityLength`"},
      {ObjectText(field).set("count", "-2"), "invalid value: integer `-2`, expected usize"},
  };
  testing::expect_reads(fields);
  // `request` is kept as raw JSON, and null is a legitimate value for it. Present but null
  // therefore reads, while an absent key is an error, unlike the optional members of a mutation.
  const std::vector<ReadCase<PackedAtomicMutationDirectory>> directories = {
      {"{\"contractName\":\"d\",\"contractVersion\":1,\"request\":null,\"fields\":[]}", "", {},
       [](const PackedAtomicMutationDirectory& d) { EXPECT_TRUE(d.request.is_null()); }},
      {"{\"contractName\":\"d\",\"contractVersion\":1,\"fields\":[]}", "missing field `request`"},
  };
  testing::expect_reads(directories);
}

}  // namespace
}  // namespace bw::core
