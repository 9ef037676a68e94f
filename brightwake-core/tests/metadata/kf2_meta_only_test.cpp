// The saved-log metadata record: its 83-key object, and strict reading from objects and arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::parse_json;

// These are the 16 members that may be neither missing nor null; the other 67 of the 83 are
// optional. Each call returns a new object, so a test can erase or overwrite members without
// affecting another.
json::Object required_members() {
  return parse_json(R"({"bwlVersion":4,"rowsCount":10,"headerSize":256,"valueCount":0,"candidateKeys":[],
    "schemaColumns":[],"timestampColumn":"timestamp","timestampIdx":0,"payloadMode":"blocks",
    "payloadStoredLength":0,"payloadRawLength":0,"timeZone":"UTC","sailGpTwsKmhBuckets":[],
    "isVtkRtkMarkProjection":false,"unknownMetadataEntries":[],"isSailGpCsv":false})")
      .as_object();
}

// Success becomes the text "read", so a case that should fail but passes shows up as a plain text
// mismatch, and error() is asked for only after a failure.
std::string read_error(json::Value v) {
  auto r = kf2_meta_only_from_value(std::move(v));
  return r.ok() ? "read" : r.error();
}

// An empty record still writes each key: 67 absent optionals become null and the 16 required
// members get their empty or zero value, 67 + 16 = 83. Making a member optional, or adding one,
// changes these counts.
TEST(Kf2MetaOnly, empty_record_writes_all_83_keys) {
  auto v = kf2_meta_only_to_value(Kf2MetaOnly{});
  ASSERT_TRUE(v.ok());
  const json::Object& o = v->as_object();
  EXPECT_EQ(o.size(), 83u);
  std::size_t nulls = 0;
  for (const json::Member& m : o) nulls += m.value.is_null() ? 1 : 0;
  EXPECT_EQ(nulls, 67u);
  EXPECT_EQ(*o.find("timeZone"), json::Value(""));
  EXPECT_EQ(*o.find("rowsCount"), json::Value(std::uint64_t{0}));
  EXPECT_EQ(*o.find("isSailGpCsv"), json::Value(false));
  EXPECT_TRUE(o.find("unknownMetadataEntries")->as_array().empty());
}

// Sets values at the edges of what the record can hold, writes them to an object and reads them
// back. Equality is expected except for two members that both end up as null in the object.
TEST(Kf2MetaOnly, round_trips_through_object_and_array_forms) {
  Kf2MetaOnly m;
  m.bwlVersion = 4;
  // The largest 32-bit unsigned value, which must survive without wrapping or becoming a float.
  m.rowsCount = 4294967295u;
  m.teamName = "  Team  ";
  m.raceNumber = -1;
  m.firstLat = 52.0;
  m.headerTwd = std::numeric_limits<double>::quiet_NaN();
  m.raceLines = json::Value(json::Array{json::Value(1)});
  m.vkxStartEvents = json::Value();  // JSON null
  m.timeZone = "Europe/Paris";
  // Both entries carry id 70, so the list must keep duplicates and their order instead of merging
  // by id.
  m.unknownMetadataEntries = {{70, 1, json::Value("a")}, {70, 2, json::Value(std::int64_t{-3})}};
  auto object = kf2_meta_only_to_value(m);
  ASSERT_TRUE(object.ok());
  EXPECT_TRUE(object->find("headerTwd")->is_null());
  // The whole number 52.0 must stay a floating-point value in the object rather than turn into the
  // integer 52.
  EXPECT_TRUE(object->find("firstLat")->is_float());
  auto back = kf2_meta_only_from_value(*object);
  ASSERT_TRUE(back.ok()) << back.error();
  // The expectation starts as a copy of the input and drops just the two members that cannot come
  // back. The NaN has to go for another reason too: it never equals itself, so comparing it would
  // fail.
  Kf2MetaOnly expected = m;
  expected.headerTwd.reset();       // a non-finite real reads back absent
  expected.vkxStartEvents.reset();  // so does a JSON value holding null
  EXPECT_EQ(*back, expected);

}

// The record's 83 values as an array in declaration order.
json::Array declaration_order(const Kf2MetaOnly& m) {
  // The write result is used without a check, so callers must pass a record that can be written.
  const json::Value object = *kf2_meta_only_to_value(m);
  json::Array elements;
  // The order comes from the record's own field table and each value is looked up by key, so the
  // order of keys inside the written object has no influence on the array.
  for (const json::Field& f : Kf2MetaOnly::json_record().fields()) elements.push_back(*object.find(f.key));
  return elements;
}

// Each case takes a complete object and spoils one member, so the message can only come from that
// member.
TEST(Kf2MetaOnly, object_reader_refuses_with_the_first_failure) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;  // JSON text; nullptr removes the key
    std::string message;
  };
  // Messages separate the wrong JSON kind, "invalid type", from the right kind outside its range,
  // "invalid value". 4294967296 is one above the u32 maximum and 9223372036854775808 one above the
  // i64 maximum. A float is refused for an integer member even when whole, as with 12.0.
  const Case cases[] = {
      {"rows as null", "rowsCount", "null", "invalid type: null, expected u32"},
      {"rows negative", "rowsCount", "-1", "invalid value: integer `-1`, expected u32"},
      {"rows too large", "rowsCount", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"rows as float", "rowsCount", "12.0", "invalid type: floating point `12.0`, expected u32"},
      {"rows as text", "rowsCount", "\"12\"", "invalid type: string \"12\", expected u32"},
      {"rows missing", "rowsCount", nullptr, "missing field `rowsCount`"},
      {"lat as text", "firstLat", "\"52.1\"", "invalid type: string \"52.1\", expected f64"},
      {"race as float", "raceNumber", "3.0", "invalid type: floating point `3.0`, expected i64"},
      {"race too large", "raceNumber", "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"team as number", "teamName", "7", "invalid type: integer `7`, expected a string"},
      {"time zone null", "timeZone", "null", "invalid type: null, expected a string"},
      {"flag as 1", "isSailGpCsv", "1", "invalid type: integer `1`, expected a boolean"},
      {"list element", "candidateKeys", "[\"a\",2]", "invalid type: integer `2`, expected a string"},
      {"list as map", "candidateKeys", "{}", "invalid type: map, expected a sequence"},
      {"entry id too large", "unknownMetadataEntries", "[{\"id\":70000,\"type\":1,\"value\":null}]",
       "invalid value: integer `70000`, expected u16"},
      {"entry as number", "unknownMetadataEntries", "[5]",
       "invalid type: integer `5`, expected struct UnknownMetadataEntry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Object o = required_members();
    // A null pointer removes the key, while the text "null" stores a JSON null. The two give
    // different messages for rowsCount: missing field against invalid type.
    if (c.value == nullptr) o.erase(c.key);
    else o.insert(c.key, parse_json(c.value));
    EXPECT_EQ(read_error(json::Value(std::move(o))), c.message);
  }
  // All 16 required members are missing here, yet one message is given, for bwlVersion.
  EXPECT_EQ(read_error(parse_json("{}")), "missing field `bwlVersion`");
  EXPECT_EQ(read_error(parse_json("7")), "invalid type: integer `7`, expected struct Kf2MetaOnly");
  EXPECT_EQ(read_error(json::Value()), "invalid type: null, expected struct Kf2MetaOnly");
}

// Covers input that is tolerated: an integer for a real member is widened, 52 to 52.0; null makes
// an optional member absent; an unknown key such as rows_count is skipped; raceLines takes any
// JSON value, here a string.
TEST(Kf2MetaOnly, object_reader_keeps_what_it_accepts) {
  json::Object o = required_members();
  o.insert("firstLat", json::Value(std::uint64_t{52}));
  o.insert("raceNumber", json::Value(std::int64_t{-4}));
  o.insert("teamName", json::Value());
  o.insert("raceLines", json::Value("kept"));
  o.insert("rows_count", json::Value("ignored"));
  // Entries may be written as objects or as three-element arrays in the order id, type, value. A
  // null value inside an entry is kept as null, unlike a null for an optional member of the
  // record.
  o.insert("unknownMetadataEntries", parse_json(R"([{"id":1,"type":2,"value":null},[1,2,"x"]])"));
  auto m = kf2_meta_only_from_value(json::Value(std::move(o)));
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->firstLat, 52.0);
  EXPECT_EQ(m->raceNumber, -4);
  EXPECT_FALSE(m->teamName.has_value());
  EXPECT_EQ(m->raceLines, json::Value("kept"));
  // The size is asserted first because the indexing after it would run past the end of a shorter
  // list.
  ASSERT_EQ(m->unknownMetadataEntries.size(), 2u);
  EXPECT_TRUE(m->unknownMetadataEntries[0].value.is_null());
  EXPECT_EQ(m->unknownMetadataEntries[1].value, json::Value("x"));
}

// In array form position replaces the key, so both length and order matter. The length must be
// exactly 83: 0 and 82 are too short, 84 too long.
TEST(Kf2MetaOnly, array_reader_checks_length_and_position) {
  EXPECT_EQ(read_error(parse_json("[]")), "invalid length 0, expected struct Kf2MetaOnly with 83 elements");
  // Eighty-three nulls have the right length, so the refusal comes from an element: the first one
  // must be a u32.
  EXPECT_EQ(read_error(json::Value(json::Array(83))), "invalid type: null, expected u32");
  Kf2MetaOnly m;
  m.bwlVersion = 3;
  m.timeZone = "UTC";
  m.teamName = "x";
  m.raceNumber = 12;
  json::Array elements = declaration_order(m);
  ASSERT_EQ(elements.size(), 83u);
  // The array is copied into the value because it is needed again for the longer and shorter
  // variants.
  auto back = kf2_meta_only_from_value(json::Value(elements));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, m);
  json::Array longer = elements;
  longer.push_back(json::Value());
  EXPECT_EQ(read_error(json::Value(longer)), "invalid length 84, expected fewer elements in array");
  elements.pop_back();
  EXPECT_EQ(read_error(json::Value(elements)), "invalid length 82, expected struct Kf2MetaOnly with 83 elements");
}

// The sequence reader takes the record's elements from the front and leaves what follows.
TEST(Kf2MetaOnly, sequence_reader_takes_83_values_from_the_front) {
  Kf2MetaOnly m;
  m.bwlVersion = 4;
  m.timeZone = "UTC";
  // 83 record values plus two extra make 85. Both are added before the span is taken, since
  // growing the array could move its storage and leave the span dangling.
  json::Array values = declaration_order(m);
  values.push_back(json::Value("next"));
  values.push_back(json::Value(std::uint64_t{7}));
  std::span<json::Value> rest(values.data(), values.size());
  // The reader moves the caller's span forward past what it has taken, so 85 - 83 = 2 values
  // remain and the first is "next". That lets a caller go on reading from the same span.
  auto read = deserialize_kf2_meta_only_seq(rest);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, m);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0], json::Value("next"));

  const json::Array all = declaration_order(m);
  json::Array few(all.begin(), all.begin() + 5);
  std::span<json::Value> short_rest(few.data(), few.size());
  EXPECT_EQ(deserialize_kf2_meta_only_seq(short_rest).error(),
            "invalid length 5, expected struct Kf2MetaOnly with 83 elements");
  // A sequence that is too short is still used up: the five values are gone from the span although
  // the read failed.
  EXPECT_TRUE(short_rest.empty());
}

// The manifest hands the record its own text: duplicates are caught at the key, a skipped member
// is only checked for form, and the missing field named is the first in declaration order.
TEST(Kf2MetaOnly, text_reader_refuses_as_the_manifest_needs) {
  // Two required members, timeZone and isSailGpCsv, are left out here so that cases can omit one
  // or both. With both missing, timeZone is the one named.
  const std::string required = R"("bwlVersion":4,"rowsCount":10,"headerSize":256,"valueCount":0,"candidateKeys":[],
    "schemaColumns":[],"timestampColumn":"timestamp","timestampIdx":0,"payloadMode":"blocks",
    "payloadStoredLength":0,"payloadRawLength":0,"sailGpTwsKmhBuckets":[],
    "isVtkRtkMarkProjection":false,"unknownMetadataEntries":[])";
  const std::string complete = required + R"(,"timeZone":"UTC","isSailGpCsv":false)";
  const auto error_of = [](const std::string& text) {
    auto r = json::read_contract_from_text<Kf2MetaOnly>(text);
    if (r.ok()) return std::string("read");
    const std::string& e = r.error();
    // Cuts off the position, so cases compare the reason alone. Without such a suffix find gives
    // npos and substr keeps the whole message.
    return e.substr(0, e.find(" at line "));
  };
  // 200 nested arrays pass when they sit under an unknown key, which is skipped, but exceed the
  // recursion limit under raceLines, whose value is kept.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Several cases hold two faults to show which is met first. The text ending right after the
  // second "rowsCount" key is broken JSON, yet reports the duplicate. A repeated
  // unknownMetadataEntries with a two-element entry likewise reports the duplicate, not the
  // entry's length. A null teamName counts as seen, so a second one is refused. Key names are case
  // sensitive, so BwlVersion is just an unknown key.
  const struct {
    std::string text, expected;
  } cases[] = {
      {"{" + complete + "}", "read"},
      {"{" + required + R"(,"isSailGpCsv":false})", "missing field `timeZone`"},
      {"{" + required + "}", "missing field `timeZone`"},
      {"{" + complete + R"(,"teamName":null,"teamName":"A"})", "duplicate field `teamName`"},
      {R"({"rowsCount":5,"rowsCount"})", "duplicate field `rowsCount`"},
      {"{" + complete + R"(,"BwlVersion":3,"extra":{"a":[1,{"b":null}]}})", "read"},
      {"{" + complete + R"(,"extra":tru})", "expected ident"},
      {"{" + complete + R"(,"extra":)" + deep + "}", "read"},
      {"{" + complete + R"(,"raceLines":)" + deep + "}", "recursion limit exceeded"},
      {"{" + complete + R"(,"unknownMetadataEntries":[[7,2]]})", "duplicate field `unknownMetadataEntries`"},
      {"{" + complete + R"(,"sailGpPolarNumber":7})", "invalid type: integer `7`, expected a string"},
      {"{" + complete + R"(,"headerTwd":"270"})", "invalid type: string \"270\", expected f64"},
      {"{" + complete + R"(,"firstTs":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
  // Within an entry, value may be null but may not be left out: the key's presence counts. The
  // type must fit a u8, so 256 is one too many.
  const struct {
    std::string entries, expected;
  } entries[] = {
      {R"([{"id":7,"type":2,"value":null}])", "read"},
      {R"([{"id":7,"type":2}])", "missing field `value`"},
      {R"([[7,2,"x"]])", "read"},
      {R"([[7,2]])", "invalid length 2, expected struct UnknownMetadataEntry with 3 elements"},
      {R"([{"id":7,"type":256,"value":1}])", "invalid value: integer `256`, expected u8"},
      {R"([{"id":7,"id":7,"type":2,"value":1}])", "duplicate field `id`"},
  };
  // Complete apart from unknownMetadataEntries, so each case can append its own list without
  // causing a duplicate key.
  const std::string without_entries = R"("bwlVersion":4,"rowsCount":10,"headerSize":256,"valueCount":0,
    "candidateKeys":[],"schemaColumns":[],"timestampColumn":"t","timestampIdx":0,"payloadMode":"blocks",
    "payloadStoredLength":0,"payloadRawLength":0,"timeZone":"UTC","sailGpTwsKmhBuckets":[],
    "isVtkRtkMarkProjection":false,"isSailGpCsv":false)";
  for (const auto& c : entries) {
    EXPECT_EQ(error_of("{" + without_entries + R"(,"unknownMetadataEntries":)" + c.entries + "}"), c.expected)
        << c.entries;
  }
  // Reads an entry with a nested value and writes it again, checking that 1 stays an integer, 2.5
  // a float, and that the nesting survives.
  auto kept = json::read_contract_from_text<Kf2MetaOnly>(
      "{" + without_entries + R"(,"unknownMetadataEntries":[{"id":7,"type":2,"value":{"a":[1,2.5,"b"]}}]})");
  ASSERT_TRUE(kept.ok()) << kept.error();
  auto written = kf2_meta_only_to_value(*kept);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(json::to_compact(*written->find("unknownMetadataEntries")),
            R"([{"id":7,"type":2,"value":{"a":[1,2.5,"b"]}}])");
}

}  // namespace
}  // namespace bw::core
