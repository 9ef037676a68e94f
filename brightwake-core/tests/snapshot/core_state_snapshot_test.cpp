// The session snapshot as a whole, its revision counters and its common origin.
#include "brightwake/core/snapshot/core_state_snapshot.h"

#include "read_cases.h"
#include "snapshot_fixtures.h"

namespace bw::core {
namespace {

using testing::core_state;
using testing::ReadCase;

// Reads of the session snapshot, its revision counters and its common origin are held to fixed
// records and error texts. A table row gives an input, the error expected from the text (empty
// when the read must work), the error expected from the parsed value where that one differs, and a
// check on the record read. expect_reads() runs the rows, so a test body is mostly its table. Many
// rows take a fixture that reads without error and change one or two keys, which ties the error to
// that change.
TEST(CoreStateSnapshot, reads_the_snapshot_document_and_refuses_its_shape_faults) {
  const std::string whole = core_state().text();
  // contractVersion is refused at 4294967296, one above the u32 maximum, while version 2 and the
  // name Other are read as they stand: the reader checks shape, not identity. commonOrigin may be
  // absent or null, but logs must be a sequence. In array form fields go by place, so an empty
  // commonOrigin still needs its null. Five elements give invalid length 5; a seventh is trailing
  // characters in the text but invalid length 7 in a parsed value.
  const std::vector<ReadCase<CoreStateSnapshot>> cases = {
      {whole, "", {}, [](const CoreStateSnapshot& s) {
         EXPECT_EQ(s.contract_name, "BrightwakeCoreStateSnapshot");
         // ASSERT_TRUE returns from the lambda when the origin is empty, so the dereference below
         // is not reached.
         ASSERT_TRUE(s.common_origin);
         EXPECT_EQ(*s.common_origin, (CommonOrigin{36.5, -6.25}));
         // Nine different counters, so that two swapped fields would show.
         EXPECT_EQ(s.revisions, (RevisionSnapshot{1, 2, 3, 4, 5, 6, 7, 8, 9}));
         ASSERT_EQ(s.logs.size(), 1u);
         EXPECT_EQ(s.logs[0].log_id, "log-1");
         EXPECT_EQ(s.value_registry.default_definition.key, "defaultvalues");
         ASSERT_EQ(s.value_registry.rows.size(), 1u);
       }},
      {"{}", "missing field `contractName` at line 1 column 2"},
      {"7", "invalid type: integer `7`, expected struct CoreStateSnapshot at line 1 column 1"},
      {"\"snapshot\"", "invalid type: string \"snapshot\", expected struct CoreStateSnapshot"},
      {"null", "invalid type: null, expected struct CoreStateSnapshot"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {whole + " {}", "trailing characters"},
      {core_state().drop("logs"), "missing field `logs`"},
      {core_state().drop("logs").drop("contractName"), "missing field `contractName`"},
      {core_state().drop("commonOrigin"), "", {}, [](const CoreStateSnapshot& s) { EXPECT_FALSE(s.common_origin); }},
      {core_state().set("commonOrigin", "null"), "", {}, [](const CoreStateSnapshot& s) { EXPECT_FALSE(s.common_origin); }},
      {core_state().set("commonOrigin", "{\"lat\":1}"), "missing field `lon`"},
      {core_state().set("logs", "null"), "invalid type: null, expected a sequence"},
      {core_state().set("logs", "[]"), "", {}, [](const CoreStateSnapshot& s) { EXPECT_TRUE(s.logs.empty()); }},
      {core_state().set("logs", "[7]"), "invalid type: integer `7`, expected struct LeanLogSnapshot"},
      {core_state().set("contractVersion", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {core_state().set("contractVersion", "\"1\""), "invalid type: string \"1\", expected u32"},
      {core_state().set("contractVersion", "2").set("contractName", "\"Other\""), "", {},
       [](const CoreStateSnapshot& s) {
         EXPECT_EQ(s.contract_version, 2u);
         EXPECT_EQ(s.contract_name, "Other");
       }},
      // A parsed object holds each key once, so only the text can repeat one.
      {core_state().append("revisions", testing::revisions_text()), "duplicate field `revisions`", ""},
      {core_state().set("unknown", "{\"deep\":[[[[{\"x\":[1,2,{\"y\":null}]}]]]]}"), ""},
      {core_state().array_text(), ""},
      {core_state().set("commonOrigin", "null").array_text(), "", {},
       [](const CoreStateSnapshot& s) { EXPECT_FALSE(s.common_origin); }},
      {core_state().drop("valueRegistry").array_text(), "invalid length 5, expected struct CoreStateSnapshot with 6 elements"},
      {core_state().set("extra", "1").array_text(), "trailing characters",
       "invalid length 7, expected fewer elements in array"},
  };
  testing::expect_reads(cases);
}

TEST(CoreStateSnapshot, reads_the_same_record_whatever_the_key_order) {
  const std::string in_order = core_state().text();
  // These literals must repeat the values of the core_state() fixture, since the two records are
  // compared whole. The origin also has its own keys turned round and an unknown nested key, which
  // has to be skipped without a trace in the record.
  testing::ObjectText reversed = {{"valueRegistry", testing::value_registry()},
                                  {"logs", "[" + testing::lean_log().text() + "]"},
                                  {"revisions", testing::revisions_text()},
                                  {"commonOrigin", "{\"lon\":-6.25,\"extra\":[{\"a\":null}],\"lat\":36.5}"},
                                  {"contractVersion", "1"},
                                  {"contractName", "\"BrightwakeCoreStateSnapshot\""}};
  auto a = deserialize_core_state_snapshot(in_order);
  auto b = deserialize_core_state_snapshot(reversed.text());
  // Both reads must have worked before value() is used below; a failure prints the reader's own
  // error.
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_TRUE(a.value() == b.value());
}

TEST(RevisionSnapshot, refuses_counters_out_of_the_u64_range) {
  // Puts any number text in place of the modelRevision counter. The fixture must hold this key
  // with the value 1 and no space after the colon: the quoted key and colon take 16 characters, so
  // the offset lands on the digit and one character is replaced.
  auto revisions = [](const std::string& model) {
    std::string text = testing::revisions_text();
    return text.replace(text.find("\"modelRevision\":1") + 16, 1, model);
  };
  // 18446744073709551615 is the largest u64. One more no longer fits an integer and is read as
  // floating point, so its error is about type, whereas -1 is an integer with a wrong value. 1e3
  // is refused although it is whole, because its exponent makes it floating point.
  const std::vector<ReadCase<RevisionSnapshot>> cases = {
      {revisions("18446744073709551615"), "", {},
       [](const RevisionSnapshot& r) { EXPECT_EQ(r.model_revision, 18446744073709551615ull); }},
      {revisions("-1"), "invalid value: integer `-1`, expected u64"},
      {revisions("1.5"), "invalid type: floating point `1.5`, expected u64"},
      {revisions("1e3"), "invalid type: floating point `1000.0`, expected u64"},
      {revisions("18446744073709551616"), "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {revisions("null"), "invalid type: null, expected u64"},
      {"[1,2,3,4,5,6,7,8]", "invalid length 8, expected struct RevisionSnapshot with 9 elements"},
  };
  testing::expect_reads(cases);
}

TEST(CommonOrigin, reads_both_forms_with_the_reading_rules_positions) {
  const CommonOrigin origin{1, 2};
  auto is_origin = [origin](const CommonOrigin& o) { EXPECT_EQ(o, origin); };
  // Columns count from 1 and point at where the reader stopped. In the row with lat twice, the
  // second key fills columns 10 to 14, so the error names 14, its closing quote. A missing field
  // is noticed at the closing brace, column 9 for a lone lat. Key case matters: Lat is an unknown
  // key, and lat is then missing.
  const std::vector<ReadCase<CommonOrigin>> cases = {
      {"{\"lat\":1,\"lon\":2}", "", {}, is_origin},
      {"[1,2]", "", {}, is_origin},
      {"{\"lon\":2,\"extra\":[{\"a\":null}],\"lat\":1}", "", {}, is_origin},
      {"{\"lat\":1}", "missing field `lon` at line 1 column 9"},
      {"{}", "missing field `lat` at line 1 column 2"},
      {"{\"lat\":1,\"lat\":2,\"lon\":3}", "duplicate field `lat` at line 1 column 14", ""},
      {"[1]", "invalid length 1, expected struct CommonOrigin with 2 elements at line 1 column 3"},
      {"[1,2,3]", "trailing characters at line 1 column 6", "invalid length 3, expected fewer elements in array"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {"{\"lat\":\"1\",\"lon\":2}", "invalid type: string \"1\", expected f64 at line 1 column 10"},
      {"{\"lat\":null,\"lon\":2}", "invalid type: null, expected f64 at line 1 column 11"},
      {"{\"Lat\":1,\"lon\":2}", "missing field `lat`"},
  };
  testing::expect_reads(cases);
}

}  // namespace
}  // namespace bw::core
