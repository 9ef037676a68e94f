// Records described once as field tables: reading from text and values, writing text and values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/json/record.h"

namespace bw::json {
namespace {

// Neither field is defaulted in the table below, so both must be given. The table's order is also
// the order of the array form: [1,2] reads as lat 1 and lon 2.
struct CommonOrigin {
  double lat = 0.0;
  double lon = 0.0;
  static const RecordSpec& json_record();
};

const RecordSpec& CommonOrigin::json_record() {
  // A function-local static: the table is built on the first call and the same object is returned
  // afterwards, so references to it and to its fields stay valid while the tests run. The other
  // record_spec statics here work the same way.
  static const RecordSpec record_spec("CommonOrigin", {
                                                   field("lat", &CommonOrigin::lat),
                                                   field("lon", &CommonOrigin::lon),
                                               });
  return record_spec;
}

enum class FleetRole : std::uint8_t { normal, watch, focus, hidden };
// The names are tied to the enumerators by position alone: watch has the value 1 and its name
// stands at index 1. A new enumerator needs its name at the matching place. The unnamed parameter
// only picks the overload by type.
constexpr auto json_names(FleetRole) {
  return std::to_array<std::string_view>({"normal", "watch", "focus", "hidden"});
}

struct Assignment {
  std::string log_id;
  FleetRole role = FleetRole::normal;
  static const RecordSpec& json_record();
  bool operator==(const Assignment&) const = default;
};

const RecordSpec& Assignment::json_record() {
  // The table's name, not the C++ type's, is what messages print: a null in place of this record
  // is refused with "expected struct FleetRoleAssignment".
  static const RecordSpec record_spec("FleetRoleAssignment", {
                                                          field("logId", &Assignment::log_id),
                                                          field("role", &Assignment::role),
                                                      });
  return record_spec;
}

// One of each field kind: required, optional, defaulted, alias, nested record, list, map, free value.
struct Scope {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  // The table marks this field usize(). It is stored as 64 bits like any u64, but a refusal says
  // "expected usize", and its shape carries the word usize.
  std::uint64_t revision = 0;
  std::vector<Assignment> assignments;
  // Reads from either primaryFocusLogId or focusLogId and is written under the first. With no
  // value its key is left out of the written record instead of appearing as null.
  std::optional<std::string> primary_focus_log_id;
  // Tied to unit further down: unit is written only while the two differ. Both start as "kn", so a
  // default record writes speedUnit and no unit.
  std::string speed_unit = "kn";
  std::map<std::string, double> offsets;
  std::vector<std::uint8_t> bytes;
  Value extra;
  bool hidden = false;
  std::string unit = "kn";
  static const RecordSpec& json_record();
};

const RecordSpec& Scope::json_record() {
  // The order of the fields here is the order of the written text. A defaulted() field may be
  // missing when read but is still written; leaving it out of the output takes one of the omit
  // rules as well, which is why an empty assignments list appears and an empty offsets map does
  // not.
  static const RecordSpec record_spec("FleetRoleScope", {
      field("contractName", &Scope::contract_name),
      field("contractVersion", &Scope::contract_version),
      field("revision", &Scope::revision).usize(),
      field("assignments", &Scope::assignments).defaulted(),
      field("primaryFocusLogId", &Scope::primary_focus_log_id).alias("focusLogId").omit_when_absent(),
      field("speedUnit", &Scope::speed_unit).defaulted(),
      field("offsets", &Scope::offsets).defaulted().omit_when_empty(),
      field("bytes", &Scope::bytes).defaulted().omit_when_empty(),
      field("extra", &Scope::extra).defaulted(),
      field("hidden", &Scope::hidden).defaulted().omit_when_false(),
      field("unit", &Scope::unit).defaulted().omit_when<[](const Scope& s) { return s.speed_unit == s.unit; }>(),
  });
  return record_spec;
}

struct TextCase {
  // Owned, because some cases are concatenated at run time; the error beside it can be a view,
  // since the errors given are literals.
  std::string text;
  std::string_view error;  // empty: reads
};

TEST(JsonRecord, reads_both_forms_and_refuses_with_positions) {
  // Positions show when a fault is noticed. A missing field is known at the closing brace:
  // {"lat":1} is refused at column 9. A repeated field is refused at the closing quote of its
  // second key, column 14, before its value is read. A surplus array element is refused where it
  // starts, column 6 of [1,2,3]. Unknown keys may repeat and may nest 1000 deep, because their
  // values are skipped and not built; keys match by exact case, so Lat counts as unknown.
  const TextCase cases[] = {
      {R"({"lat":1,"lon":2})", ""},
      {"[1,2]", ""},
      {R"({"lon":2,"extra":[{"a":null}],"lat":1})", ""},
      {"[1,2]\n  ", ""},
      {R"({"lat":1})", "missing field `lon` at line 1 column 9"},
      {"{}", "missing field `lat` at line 1 column 2"},
      {R"({"lat":1,"lat":2,"lon":3})", "duplicate field `lat` at line 1 column 14"},
      {R"({"x":1,"x":2,"lat":1,"lon":2})", ""},
      {"[1]", "invalid length 1, expected struct CommonOrigin with 2 elements at line 1 column 3"},
      {"[1,2,3]", "trailing characters at line 1 column 6"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {"[1,2 3]", "expected `,` or `]` at line 1 column 6"},
      {R"({"lat":"1","lon":2})", "invalid type: string \"1\", expected f64 at line 1 column 10"},
      {R"({"lat":null,"lon":2})", "invalid type: null, expected f64 at line 1 column 11"},
      {R"({"Lat":1,"lon":2})", "missing field `lat` at line 1 column 17"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF[1,2]", "expected value at line 1 column 1"},
      {"[1,2] x", "trailing characters at line 1 column 7"},
      {"[1,2],", "trailing characters at line 1 column 6"},
      {"7", "invalid type: integer `7`, expected struct CommonOrigin at line 1 column 1"},
      {"\n\n[1,\n x]", "expected value at line 4 column 2"},
      {R"({"lat":1,"lon":2,"deep":)" + std::string(1000, '[') + std::string(1000, ']') + "}", ""},
      {R"({"lat":1,"lon":2,"bad":[1,}])", "expected value at line 1 column 27"},
  };
  for (const auto& c : cases) {
    auto r = read_contract_from_text<CommonOrigin>(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      // The accepted cases all spell lat 1 and lon 2, whatever their form or key order, so one
      // pair of checks serves them. A new accepted case must use the same numbers.
      EXPECT_EQ(r->lat, 1.0);
      EXPECT_EQ(r->lon, 2.0);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

// A parsed object holds its keys sorted and no longer knows its place in the text. With both
// fields of the wrong type the fault in lat is therefore the one reported, and the message ends
// without a line and column.
TEST(JsonRecord, reads_parsed_values_in_key_order_without_positions) {
  // An array's length is known up front here, so [1,2,3] is refused by its length 3, where the
  // text reader speaks of trailing characters. In {"lat":"x"} two things are wrong, and the wrong
  // type is reported before the missing lon.
  const TextCase cases[] = {
      {R"({"lon":2,"lat":1,"extra":{"a":[1]}})", ""},
      {"[1,2]", ""},
      {R"({"lat":"x","lon":"y"})", "invalid type: string \"x\", expected f64"},
      {R"({"lon":2})", "missing field `lat`"},
      {R"({"lat":"x"})", "invalid type: string \"x\", expected f64"},
      {"[1]", "invalid length 1, expected struct CommonOrigin with 2 elements"},
      {"[1,2,3]", "invalid length 3, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct CommonOrigin"},
      {"true", "invalid type: boolean `true`, expected struct CommonOrigin"},
      {R"("a")", "invalid type: string \"a\", expected struct CommonOrigin"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    // The value is handed over to the reader by move, so it must not be looked at again after this
    // line.
    auto r = read_contract_from_value<CommonOrigin>(std::move(*v));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(r->lat, 1.0);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

// A value read in document order is walked as its text is: a named key given twice refused, a map's
// repeated key keeping its last value after every value was read, the first fault in the text's
// order reported, and the same record read as from the text.
TEST(JsonRecord, reads_a_value_in_document_order_as_it_reads_the_text) {
  // The three required members of Scope without the outer braces, so that a case can append what
  // it is about and still be a complete record.
  const std::string head = R"("contractName":"c","contractVersion":1,"revision":2)";
  // The faults are chosen to depend on order. In {"b":"x","b":3} the first value is refused
  // although the second would have replaced it. In the sixth case revision stands first in the
  // text and is the fault reported, though contractName sorts before it. In the last, the wrong
  // type of the first revision is met before the second revision can count as a duplicate.
  const TextCase cases[] = {
      {"{" + head + R"(,"offsets":{"b":1,"a":2,"b":3},"extra":{"k":1,"k":[2]}})", ""},
      {"{" + head + R"(,"x":1,"x":2,"assignments":[{"logId":"a","role":"watch","y":1,"y":2}]})", ""},
      {"{" + head + R"(,"revision":3})", "duplicate field `revision`"},
      {"{" + head + R"(,"assignments":[{"logId":"a","logId":"b","role":"watch"}]})", "duplicate field `logId`"},
      {"{" + head + R"(,"offsets":{"b":"x","b":3}})", R"(invalid type: string "x", expected f64)"},
      {R"({"revision":"r","contractVersion":"v","contractName":"c"})", R"(invalid type: string "r", expected usize)"},
      {R"({"revision":"r","revision":2,"contractVersion":1,"contractName":"c"})",
       R"(invalid type: string "r", expected usize)"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto from_text = read_contract_from_text<Scope>(c.text);
    TextReader reader(c.text);
    // Set before the value is read, because it decides how objects are kept: with it, repeated
    // keys and the order of the text survive into the value. Without it the duplicates would
    // collapse to the last one and the refusals expected here could not arise.
    reader.keep_document_order();
    Value value;
    ASSERT_TRUE(reader.read_value(value) && reader.finish()) << reader.error_text();
    auto from_value = read_contract_from_value<Scope>(std::move(value));
    if (c.error.empty()) {
      ASSERT_TRUE(from_text.ok()) << from_text.error();
      ASSERT_TRUE(from_value.ok()) << from_value.error();
      // Scope has no equality operator, so the two records are compared through the text they
      // write.
      EXPECT_EQ(write_contract_compact(*from_value), write_contract_compact(*from_text));
      continue;
    }
    ASSERT_FALSE(from_text.ok());
    // Both paths give the same message, but the text path adds its position. Comparing the start
    // up to " at line " checks the message and that a position follows.
    EXPECT_TRUE(from_text.error().starts_with(std::string(c.error) + " at line ")) << from_text.error();
    ASSERT_FALSE(from_value.ok());
    EXPECT_EQ(from_value.error(), c.error);
  }
  // The loop only shows that both paths agree. This pins down the result itself: b is given as 1
  // and then as 3, and 3 stays.
  auto offsets = read_contract_from_text<Scope>("{" + head + R"(,"offsets":{"b":1,"a":2,"b":3}})");
  ASSERT_TRUE(offsets.ok()) << offsets.error();
  EXPECT_EQ(offsets->offsets.at("b"), 3.0);
}

TEST(JsonRecord, writes_declaration_order_as_text_and_key_order_as_value) {
  Scope s;
  s.contract_name = "BrightwakeFleetRoleScope";
  s.contract_version = 1;
  s.assignments = {{"a", FleetRole::watch}};
  // Five fields are missing from the text by their omit rules: primaryFocusLogId has no value,
  // offsets and bytes are empty, hidden is false, and unit equals speedUnit. The free value extra
  // has no such rule and is written as null.
  EXPECT_EQ(write_contract_compact(s),
            R"({"contractName":"BrightwakeFleetRoleScope","contractVersion":1,"revision":0,)"
            R"("assignments":[{"logId":"a","role":"watch"}],"speedUnit":"kn","extra":null})");
  // As a value the record becomes an object with sorted keys, so the declaration order is lost.
  // The omit rules apply here as well.
  EXPECT_EQ(to_compact(contract_to_value(s)),
            R"({"assignments":[{"logId":"a","role":"watch"}],"contractName":"BrightwakeFleetRoleScope",)"
            R"("contractVersion":1,"extra":null,"revision":0,"speedUnit":"kn"})");
  // Each of these changes lifts one omit rule, so the keys missing above appear in the next text
  // at their declared places. The unit still equals the speed unit and stays out.
  s.primary_focus_log_id = "a";
  s.hidden = true;
  // Map keys come out in byte order, upper case before lower: "B" (0x42) precedes "b" (0x62)
  // although it is given second. The whole number 2.0 keeps its fraction because the field is a
  // double.
  s.offsets = {{"b", 1.5}, {"B", 2.0}};
  s.bytes = {0, 255};
  EXPECT_EQ(write_contract_pretty(s),
            "{\n"
            "  \"contractName\": \"BrightwakeFleetRoleScope\",\n"
            "  \"contractVersion\": 1,\n"
            "  \"revision\": 0,\n"
            "  \"assignments\": [\n"
            "    {\n"
            "      \"logId\": \"a\",\n"
            "      \"role\": \"watch\"\n"
            "    }\n"
            "  ],\n"
            "  \"primaryFocusLogId\": \"a\",\n"
            "  \"speedUnit\": \"kn\",\n"
            "  \"offsets\": {\n"
            "    \"B\": 2.0,\n"
            "    \"b\": 1.5\n"
            "  },\n"
            "  \"bytes\": [\n"
            "    0,\n"
            "    255\n"
            "  ],\n"
            "  \"extra\": null,\n"
            "  \"hidden\": true\n"
            "}");
  // Now "kmh" differs from the speed unit "kn", so unit is written. It is the last field of the
  // table, so its text must end the record, straight after hidden.
  s.unit = "kmh";
  EXPECT_NE(write_contract_compact(s).find(R"("hidden":true,"unit":"kmh"})"), std::string::npos);
  // Round trip through text and then through a value. The second goes by way of sorted keys, so it
  // also shows that reading does not need the declared order; writing restores it.
  auto back = read_contract_from_text<Scope>(write_contract_compact(s));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(write_contract_compact(*back), write_contract_compact(s));
  auto from_value = read_contract_from_value<Scope>(contract_to_value(s));
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(write_contract_compact(*from_value), write_contract_compact(s));
}

// One field of each scalar kind, for the type rules.
struct Kinds {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  // The same C++ type as u64; only usize() in the table sets them apart, and with it the word in
  // the refusal.
  std::uint64_t size = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0.0;
  float f32 = 0.0f;
  bool flag = false;
  std::string text;
  std::vector<double> list;
  FleetRole role = FleetRole::normal;
  std::optional<std::uint32_t> maybe;
  // A fixed-length list: it must hold exactly six numbers, and five are refused with "expected an
  // array of length 6", where the vector above takes any length.
  std::array<double, 6> row{};
  static const RecordSpec& json_record();
};

const RecordSpec& Kinds::json_record() {
  // All fields are defaulted, so a test can give a single member and whatever is refused must come
  // from that member.
  static const RecordSpec record_spec("Kinds", {
      field("u8", &Kinds::u8).defaulted(),
      field("u16", &Kinds::u16).defaulted(),
      field("u32", &Kinds::u32).defaulted(),
      field("u64", &Kinds::u64).defaulted(),
      field("size", &Kinds::size).usize().defaulted(),
      field("i32", &Kinds::i32).defaulted(),
      field("i64", &Kinds::i64).defaulted(),
      field("f64", &Kinds::f64).defaulted(),
      field("f32", &Kinds::f32).defaulted(),
      field("flag", &Kinds::flag).defaulted(),
      field("text", &Kinds::text).defaulted(),
      field("list", &Kinds::list).defaulted(),
      field("role", &Kinds::role).defaulted(),
      field("maybe", &Kinds::maybe).defaulted(),
      field("row", &Kinds::row).defaulted(),
  });
  return record_spec;
}

// Each member is read from text (message with position) and from a parsed value (message alone).
TEST(JsonRecord, applies_type_rules_to_each_field_kind) {
  struct Case {
    std::string member;
    std::string error;  // empty: reads; the value path gives the same text without the position
  };
  // Two kinds of refusal are told apart. An integer outside the field's range is an invalid value:
  // 256 for u8, or -1 for u32. A number of the wrong kind is an invalid type, even if it is whole:
  // 3.0 and 1e3 are floating. By the common rules 18446744073709551616, one past the u64 range, is
  // also read as floating, so u64 refuses it by type and not by range.
  const Case cases[] = {
      {R"("u8":255)", ""},
      {R"("u8":256)", "invalid value: integer `256`, expected u8"},
      {R"("u16":65536)", "invalid value: integer `65536`, expected u16"},
      {R"("u32":4294967295)", ""},
      {R"("u32":4294967296)", "invalid value: integer `4294967296`, expected u32"},
      {R"("u32":-1)", "invalid value: integer `-1`, expected u32"},
      {R"("u32":3.0)", "invalid type: floating point `3.0`, expected u32"},
      {R"("u32":1e3)", "invalid type: floating point `1000.0`, expected u32"},
      {R"("u32":-0)", ""},
      {R"("i64":-0)", ""},
      {R"("u32":-0.0)", "invalid type: floating point `-0.0`, expected u32"},
      {R"("u64":18446744073709551615)", ""},
      {R"("u64":18446744073709551616)", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"("size":-1)", "invalid value: integer `-1`, expected usize"},
      {R"("i32":-2147483648)", ""},
      {R"("i32":-2147483649)", "invalid value: integer `-2147483649`, expected i32"},
      {R"("i32":2147483648)", "invalid value: integer `2147483648`, expected i32"},
      {R"("i64":9223372036854775808)", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("i64":-9223372036854775809)", "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
      {R"("i64":1.5)", "invalid type: floating point `1.5`, expected i64"},
      {R"("f64":null)", "invalid type: null, expected f64"},
      {R"("f64":"5")", "invalid type: string \"5\", expected f64"},
      {R"("f32":true)", "invalid type: boolean `true`, expected f32"},
      {R"("flag":1)", "invalid type: integer `1`, expected a boolean"},
      {R"("text":5)", "invalid type: integer `5`, expected a string"},
      {R"("text":null)", "invalid type: null, expected a string"},
      {R"("text":[1])", "invalid type: sequence, expected a string"},
      {R"("text":{"a":1})", "invalid type: map, expected a string"},
      {R"("list":null)", "invalid type: null, expected a sequence"},
      {R"("list":[1,"x"])", "invalid type: string \"x\", expected f64"},
      {R"("role":"Watch")", "unknown variant `Watch`, expected one of `normal`, `watch`, `focus`, `hidden`"},
      {R"("role":{"watch":null})", ""},
      {R"("role":{"watch":1})", "invalid type: integer `1`, expected unit"},
      {R"("maybe":null)", ""},
      {R"("maybe":7.5)", "invalid type: floating point `7.5`, expected u32"},
      {R"("row":[1,2,3,4,5,6])", ""},
      {R"("row":[1,2,3,4,5])", "invalid length 5, expected an array of length 6"},
  };
  for (const auto& c : cases) {
    const std::string text = "{" + c.member + "}";
    auto t = read_contract_from_text<Kinds>(text);
    // Dereferencing the result at once relies on the member being well-formed JSON. A case with a
    // grammar fault would have to be checked apart, since it yields no value to read.
    auto v = read_contract_from_value<Kinds>(*parse(text));
    if (c.error.empty()) {
      EXPECT_TRUE(t.ok()) << text << ": " << t.error();
      EXPECT_TRUE(v.ok()) << text << ": " << v.error();
      continue;
    }
    ASSERT_FALSE(t.ok()) << text;
    ASSERT_FALSE(v.ok()) << text;
    // Cuts the position off so both paths can be held to one expected message. If no position is
    // found, find gives npos and the whole message is kept.
    EXPECT_EQ(t.error().substr(0, t.error().find(" at line ")), c.error) << text;
    EXPECT_EQ(v.error(), c.error) << text;
  }
}

// A nested record under the same rule, such as a scope that several requests carry.
struct MinusZeroScope {
  std::uint64_t revision = 0;
  static const RecordSpec& json_record() {
    // The table is const, so the rule has to be chained into its initializer; it cannot be added
    // once the table exists.
    static const RecordSpec record_spec =
        RecordSpec("MinusZeroScope", {field("revision", &MinusZeroScope::revision).defaulted()}).minus_zero_as_float();
    return record_spec;
  }
};

// A record whose readers take -0 for a float, around one that holds the kinds.
struct MinusZeroFloats {
  std::uint32_t count = 0;
  double level = 0.0;
  // Kinds does not ask for the rule in its own table. It stands here to show that the outer
  // record's rule reaches into a nested record while it is read.
  Kinds inner;
  std::vector<Value> free;
  MinusZeroScope scope;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec = RecordSpec("MinusZeroFloats", {
                                                                            field("count", &MinusZeroFloats::count).defaulted(),
                                                                            field("level", &MinusZeroFloats::level).defaulted(),
                                                                            field("inner", &MinusZeroFloats::inner).defaulted(),
                                                                            field("free", &MinusZeroFloats::free).defaulted(),
                                                                            field("scope", &MinusZeroFloats::scope).defaulted(),
                                                                        })
                                              .minus_zero_as_float();
    // The table of this record sets the rule for everything read inside it, the free values
    // included, while Kinds read on its own keeps the common rule.
    return record_spec;
  }
};

// Under this rule -0 is the float -0.0. Integer fields then refuse it by type, at the top and
// inside nested records, and float fields keep its sign.
TEST(JsonRecord, reads_minus_zero_as_its_record_classifies_it) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"count":-0})", "invalid type: floating point `-0.0`, expected u32"},
      {R"({"inner":{"u64":-0}})", "invalid type: floating point `-0.0`, expected u64"},
      {R"({"inner":{"i32":-0}})", "invalid type: floating point `-0.0`, expected i32"},
      {R"({"count":0,"level":-0,"inner":{"f64":-0}})", ""},
      {R"({"scope":{"revision":-0}})", "invalid type: floating point `-0.0`, expected u64"},
      // The rule holds on after a nested record of the same rule has been read.
      {R"({"scope":{"revision":0},"count":-0})", "invalid type: floating point `-0.0`, expected u32"},
      {R"({"scope":{},"level":-0,"inner":{"f64":-0}})", ""},
  };
  for (const auto& c : cases) {
    // Only the text path is tried: parse has already classified -0 as the integer 0, so a parsed
    // value no longer carries the sign this rule is about.
    auto t = read_contract_from_text<MinusZeroFloats>(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
      // The sign bit is tested because -0.0 compares equal to 0.0; an equality check would pass
      // even if the sign had been lost. Accepted cases must therefore give -0 to both level and
      // inner.f64.
      EXPECT_TRUE(std::signbit(t->level)) << c.text;
      EXPECT_TRUE(std::signbit(t->inner.f64)) << c.text;
      continue;
    }
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().substr(0, t.error().find(" at line ")), c.error) << c.text;
  }
  // A free value inside keeps the float; a record of the common rules reads the integer 0.
  auto free = read_contract_from_text<MinusZeroFloats>(R"({"free":[-0]})");
  ASSERT_TRUE(free.ok()) << free.error();
  EXPECT_EQ(free->free.at(0).kind(), Kind::floating);
  auto common = read_contract_from_text<Kinds>(R"({"u8":-0,"f64":-0})");
  ASSERT_TRUE(common.ok()) << common.error();
  EXPECT_EQ(common->u8, 0);
  // The same -0 under the common rules went through the integer 0, so the float field ends as
  // positive zero.
  EXPECT_FALSE(std::signbit(common->f64));
}

// A nested record of the same rule, read before the outer record's own integers.
struct WideRevision {
  std::uint64_t revision = 0;
  static const RecordSpec& json_record() {
    // Kept as its own small record so the cases can read it first and then check that leaving it
    // does not switch the rule off for the outer record.
    static const RecordSpec record_spec =
        RecordSpec("WideRevision", {field("revision", &WideRevision::revision).defaulted()}).wide_integers_as_integers();
    return record_spec;
  }
};

// A record whose readers keep integers past 64 bits integers, around one that holds the kinds.
struct WideIntegers {
  std::uint32_t count = 0;
  // Holds the kinds under their common table, so the wide-integer rule these fields follow in the
  // test can only come from the outer record.
  Kinds inner;
  std::vector<Value> free;
  WideRevision scope;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec = RecordSpec("WideIntegers", {
                                                                         field("count", &WideIntegers::count).defaulted(),
                                                                         field("inner", &WideIntegers::inner).defaulted(),
                                                                         field("free", &WideIntegers::free).defaulted(),
                                                                         field("scope", &WideIntegers::scope).defaulted(),
                                                                     })
                                              .wide_integers_as_integers();
    return record_spec;
  }
};

// The rule changes the refusal, not the range: a u64 field still cannot hold 18446744073709551616,
// but the message calls it an integer and quotes its digits in full in place of the rounded
// 1.8446744073709552e+19.
TEST(JsonRecord, reads_integers_past_64_bits_as_its_record_classifies_them) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Only plain digits count as an integer. 18446744073709551616.0 has a fraction, and
  // 1844674407370955161e1 has an exponent, so both are floating, the second although its value,
  // 18446744073709551610, would fit in 64 bits. The largest u64 and the smallest i64 still read as
  // usual.
  const Case cases[] = {
      {R"({"count":18446744073709551616})", "invalid value: integer `18446744073709551616`, expected u32"},
      {R"({"inner":{"u64":18446744073709551616}})", "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"inner":{"u64":-9223372036854775809}})", "invalid value: integer `-9223372036854775809`, expected u64"},
      {R"({"inner":{"i64":-9223372036854775809}})", "invalid value: integer `-9223372036854775809`, expected i64"},
      {R"({"inner":{"size":100000000000000000000000})", "invalid value: integer `100000000000000000000000`, expected usize"},
      {R"({"inner":{"maybe":18446744073709551616}})", "invalid value: integer `18446744073709551616`, expected u32"},
      {R"({"inner":{"text":18446744073709551616}})", "invalid type: integer `18446744073709551616`, expected a string"},
      {R"({"inner":{"u64":18446744073709551616.0}})", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"inner":{"u64":1844674407370955161e1}})", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"inner":{"u64":18446744073709551615,"i64":-9223372036854775808}})", ""},
      {R"({"scope":{"revision":18446744073709551616}})", "invalid value: integer `18446744073709551616`, expected u64"},
      // The rule holds on after a nested record of the same rule has been read.
      {R"({"scope":{"revision":1},"count":18446744073709551616})", "invalid value: integer `18446744073709551616`, expected u32"},
      {R"({"scope":{},"inner":{"u64":18446744073709551616}})", "invalid value: integer `18446744073709551616`, expected u64"},
  };
  for (const auto& c : cases) {
    auto t = read_contract_from_text<WideIntegers>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(t.ok()) << c.text << ": " << t.error();
      continue;
    }
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().substr(0, t.error().find(" at line ")), c.error) << c.text;
  }
  // A float field and a free value take the number; a record of the common rules refuses it by type.
  auto floats = read_contract_from_text<WideIntegers>(R"({"inner":{"f64":18446744073709551616},"free":[-9223372036854775809]})");
  ASSERT_TRUE(floats.ok()) << floats.error();
  // The number is 2 to the power 64, which a double holds exactly, so plain equality is enough.
  EXPECT_EQ(floats->inner.f64, 18446744073709551616.0);
  EXPECT_EQ(floats->free.at(0).kind(), Kind::floating);
  // The same text in a record without the rule: the number has become a float before the field
  // sees it, so the refusal is by type and shows the rounded form.
  auto common = read_contract_from_text<Kinds>(R"({"u64":18446744073709551616})");
  ASSERT_FALSE(common.ok());
  EXPECT_EQ(common.error().substr(0, common.error().find(" at line ")),
            "invalid type: floating point `1.8446744073709552e+19`, expected u64");
}

TEST(JsonRecord, converts_numbers_for_float_fields) {
  auto t = read_contract_from_text<Kinds>(R"({"f64":3,"f32":0.8,"i64":-3})");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->f64, 3.0);
  // Compared as a double so that the rounding to float shows: 0.8 stored in 32 bits and widened
  // again is 0.800000011920929, not 0.8.
  EXPECT_EQ(static_cast<double>(t->f32), 0.800000011920929);
  EXPECT_EQ(t->i64, -3);
  auto big = read_contract_from_text<Kinds>(R"({"f64":18446744073709551616})");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->f64, 18446744073709551616.0);
}

// An enumeration is written as its name or as an object with that name as its one key and null as
// its value. The text path and the value path refuse other shapes in different words, so the two
// are listed apart.
TEST(JsonRecord, reads_enumerations_in_text_forms) {
  struct Case {
    std::string role;
    std::string error;
  };
  // The text before the role takes 20 characters, so a role starts at column 21, where 3 and null
  // are refused. An empty object is refused one further, at its closing brace, and the unknown
  // name "x" at its closing quote, column 24.
  const Case cases[] = {
      {R"("hidden")", ""},
      {R"({"focus":null})", ""},
      {R"( { "focus" : null } )", ""},
      {R"({"focus":null,"watch":null})", "expected value at line 1 column 33"},
      {R"({"focus":0})", "invalid type: integer `0`, expected unit at line 1 column 30"},
      {R"({})", "expected value at line 1 column 22"},
      {R"({"x":null})", "unknown variant `x`, expected one of `normal`, `watch`, `focus`, `hidden` at line 1 column 24"},
      {"3", "expected value at line 1 column 21"},
      {"null", "expected value at line 1 column 21"},
  };
  for (const auto& c : cases) {
    const std::string text = R"({"logId":"a","role":)" + c.role + "}";
    auto r = read_contract_from_text<Assignment>(text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << text << ": " << r.error();
      // The accepted cases name roles other than normal, the member's default, so a role that was
      // accepted but not stored would fail here.
      EXPECT_NE(r->role, FleetRole::normal);
    } else {
      ASSERT_FALSE(r.ok()) << text;
      EXPECT_EQ(r.error(), c.error) << text;
    }
  }
  // Here the whole object is at hand, so an object with no key and one with two are refused alike
  // for not having a single key. A number or a list is refused by type, naming both allowed forms.
  const TextCase values[] = {
      {R"({"logId":"a","role":{}})", "invalid value: map, expected map with a single key"},
      {R"({"logId":"a","role":{"focus":null,"watch":null}})", "invalid value: map, expected map with a single key"},
      {R"({"logId":"a","role":{"watch":{}}})", "invalid type: map, expected unit"},
      {R"({"logId":"a","role":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"logId":"a","role":["watch"]})", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : values) {
    auto r = read_contract_from_value<Assignment>(*parse(c.text));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
}

// Array form: trailing defaulted fields may be left out; a later required field reports its own
// position.
struct Request {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::string> logs;
  std::vector<std::string> metric_keys;
  std::string race_filter = "all";
  std::optional<double> wind_degrees;
  std::optional<double> progress_start;
  static const RecordSpec& json_record();
};

const RecordSpec& Request::json_record() {
  // The position of a field matters in the array form, counted from 0: logs is 2, metricKeys 3,
  // raceFilter 4, windDegrees 5 and progressRaceStartTs 6. Moving a line changes both that form
  // and the lengths expected in the test below.
  static const RecordSpec record_spec("RaceWindowRequest", {
      field("contractName", &Request::contract_name),
      field("contractVersion", &Request::contract_version),
      field("logs", &Request::logs).defaulted(),
      field("metricKeys", &Request::metric_keys),
      field("raceFilter", &Request::race_filter).defaulted(),
      field("windDegrees", &Request::wind_degrees).defaulted(),
      field("progressRaceStartTs", &Request::progress_start),
  });
  return record_spec;
}

TEST(JsonRecord, fills_left_out_trailing_elements_with_defaults) {
  // The length in a refusal is the index of the first field that cannot be left out, not the
  // number of elements given. ["n",1] has two elements; logs at 2 takes its default, metricKeys at
  // 3 cannot, so the message says 3. With four elements, 4 and 5 are filled and 6 is refused. In
  // object form the last field may be missing, as an absent optional. A null is not a missing
  // field: raceFilter refuses it.
  const TextCase cases[] = {
      {R"(["n",1,[],["sog"],"all",null,null])", ""},
      {R"(["n",1])", "invalid length 3, expected struct RaceWindowRequest with 7 elements"},
      {R"(["n",1,[],["sog"]])", "invalid length 6, expected struct RaceWindowRequest with 7 elements"},
      {"[]", "invalid length 0, expected struct RaceWindowRequest with 7 elements"},
      {R"({"contractName":"n","contractVersion":1,"metricKeys":[]})", ""},
      {R"({"contractName":"n","contractVersion":1,"metricKeys":[],"raceFilter":null})",
       "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto t = read_contract_from_text<Request>(c.text);
    auto v = read_contract_from_value<Request>(*parse(c.text));
    if (c.error.empty()) {
      ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
      ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
      EXPECT_EQ(t->race_filter, "all");
      EXPECT_FALSE(t->progress_start.has_value());
    } else {
      ASSERT_FALSE(t.ok()) << c.text;
      ASSERT_FALSE(v.ok()) << c.text;
      EXPECT_EQ(t.error().substr(0, t.error().find(" at line ")), c.error);
      EXPECT_EQ(v.error(), c.error);
    }
  }
  // The shortfall is noticed at the closing bracket, the seventh character of this text.
  auto short_text = read_contract_from_text<Request>("[\"n\",1]");
  EXPECT_EQ(short_text.error(), "invalid length 3, expected struct RaceWindowRequest with 7 elements at line 1 column 7");
  // Seven elements fill the record, so the eighth, the 0 at column 30, is refused where it stands.
  auto surplus = read_contract_from_text<Request>(R"(["n",1,[],[],"all",null,null,0])");
  EXPECT_EQ(surplus.error(), "trailing characters at line 1 column 30");
}

struct Leg {
  std::optional<std::uint32_t> leg_no;
  std::uint64_t start_index = 0;
  static const RecordSpec& json_record();
};

const RecordSpec& Leg::json_record() {
  // Unknown keys are refused in this table, and startIdx is accepted as a second name for
  // startIndex. The refusal of an unknown key lists the primary names and not the alias.
  static const RecordSpec record_spec = RecordSpec("ManeuverRoundingLeg", {
                                                                       field("legNo", &Leg::leg_no),
                                                                       field("startIndex", &Leg::start_index).alias("startIdx"),
                                                                   })
                                     .deny_unknown_keys();
  return record_spec;
}

TEST(JsonRecord, matches_aliases_and_refuses_unknown_keys_where_asked) {
  // An alias and its primary name are one field, so giving both is a duplicate. They are different
  // keys to the parser, so both survive in the parsed object and the value path can refuse them
  // too. In [4] the single element goes to legNo, which leaves startIndex at index 1 missing.
  const TextCase cases[] = {
      {R"({"startIdx":4})", ""},
      {R"({"legNo":null,"startIndex":4})", ""},
      {R"({"startIdx":4,"startIndex":4})", "duplicate field `startIndex`"},
      {R"({"startIndex":4,"LegNo":1})", "unknown field `LegNo`, expected `legNo` or `startIndex`"},
      {R"([4])", "invalid length 1, expected struct ManeuverRoundingLeg with 2 elements"},
  };
  for (const auto& c : cases) {
    auto t = read_contract_from_text<Leg>(c.text);
    auto v = read_contract_from_value<Leg>(*parse(c.text));
    if (c.error.empty()) {
      ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
      ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
      EXPECT_EQ(t->start_index, 4u);
      EXPECT_FALSE(v->leg_no.has_value());
    } else {
      ASSERT_FALSE(t.ok()) << c.text;
      ASSERT_FALSE(v.ok()) << c.text;
      EXPECT_EQ(t.error().substr(0, t.error().find(" at line ")), c.error);
      EXPECT_EQ(v.error(), c.error);
    }
  }
  // Column 26 is the closing quote of the second key: the duplicate is refused before its value is
  // read.
  EXPECT_EQ(read_contract_from_text<Leg>(R"({"startIdx":4,"startIndex":4})").error(),
            "duplicate field `startIndex` at line 1 column 26");
}

// The limit is 127 open levels. The record itself is one, so a free value may add 126 and the
// 127th is refused. The text before the brackets is 61 characters long, which puts that bracket at
// column 61 + 127 = 188.
TEST(JsonRecord, spends_nesting_budget_only_on_read_values) {
  auto deep_extra = [](int levels) {
    return R"({"contractName":"n","contractVersion":1,"revision":0,"extra":)" +
           std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']') + "}";
  };
  EXPECT_TRUE(read_contract_from_text<Scope>(deep_extra(126)).ok());
  auto over = read_contract_from_text<Scope>(deep_extra(127));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "recursion limit exceeded at line 1 column 188");
  // Each round opens an object and an array, so 2000 levels stand under the unknown key. They are
  // skipped and not built, and in this record skipping does not spend the budget.
  std::string deep_unknown = R"({"contractName":"n","contractVersion":1,"revision":0,"unknown":)";
  for (int i = 0; i < 1000; ++i) deep_unknown += R"({"a":[)";
  for (int i = 0; i < 1000; ++i) deep_unknown += "]}";
  deep_unknown += "}";
  EXPECT_TRUE(read_contract_from_text<Scope>(deep_unknown).ok());
}

// A request whose whole text is bounded: skipped values count like read ones.
struct BoundedRequest {
  std::vector<Assignment> assignments;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec =
        RecordSpec("BoundedRequest", {field("assignments", &BoundedRequest::assignments).defaulted()})
            .count_skipped_nesting();
    return record_spec;
  }
};

TEST(JsonRecord, a_bounded_request_counts_the_nesting_of_skipped_values) {
  // The request is level 1: 126 levels under an unknown key reach 127, 127 reach 128, at the top
  // or inside a nested record (level 3) that counts nothing of its own.
  auto top = [](std::size_t levels) {
    return R"({"unknown":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  auto nested = [](std::size_t levels) {
    return R"({"assignments":[{"logId":"a","role":"focus","unknown":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}]}";
  };
  EXPECT_TRUE(read_contract_from_text<BoundedRequest>(top(126)).ok());
  EXPECT_TRUE(read_contract_from_text<BoundedRequest>(nested(124)).ok());
  // Both depths are refused at the same column, 11 characters of text plus 127 brackets = 138.
  // Reading stops at the first level past the limit, however many follow.
  for (std::size_t levels : {std::size_t{127}, std::size_t{100'000}}) {
    auto over = read_contract_from_text<BoundedRequest>(top(levels));
    ASSERT_FALSE(over.ok()) << levels;
    EXPECT_EQ(over.error(), "recursion limit exceeded at line 1 column 138") << levels;
  }
  // The request, its list and the record in it use three levels, so 125 more make 128. The text
  // before the brackets is 54 characters long, and 54 + 125 = 179.
  EXPECT_EQ(read_contract_from_text<BoundedRequest>(nested(125)).error(),
            "recursion limit exceeded at line 1 column 179");
  // Objects count like arrays.
  std::string mixed = R"({"unknown":)";
  // 63 rounds of an object and an array add 126 levels to the request's one, and the empty object
  // in the middle is the 128th. Its column is 11 + 63 * 6 + 1 = 390.
  for (int i = 0; i < 63; ++i) mixed += R"({"a":[)";
  mixed += "{}";
  for (int i = 0; i < 63; ++i) mixed += "]}";
  mixed += "}";
  EXPECT_EQ(read_contract_from_text<BoundedRequest>(mixed).error(), "recursion limit exceeded at line 1 column 390");
  // Other records skip any depth: the bound is the request's.
  EXPECT_TRUE(read_contract_from_text<Assignment>(R"({"logId":"a","role":"focus","unknown":)" + std::string(1000, '[') +
                                                  std::string(1000, ']') + "}")
                  .ok());
}

// A request whose skipped values must be what a read value may be.
struct CheckedRequest {
  std::vector<Assignment> assignments;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec =
        RecordSpec("CheckedRequest", {field("assignments", &CheckedRequest::assignments).defaulted()})
            .check_skipped_values();
    return record_spec;
  }
};

TEST(JsonRecord, a_checked_request_holds_skipped_values_to_what_a_value_read_may_be) {
  struct Case {
    std::string unknown;  // the value under an unknown key
    std::string error;    // empty: reads; otherwise the checked request's refusal
    std::string plain;    // the refusal of a record that checks the grammar only (empty: reads)
  };
  // A plain record skips 1e400 and a lone surrogate without complaint, since the grammar alone
  // allows them, and it words a trailing comma as the token it expected. The checked request uses
  // the messages of a value read. Its check does not bound nesting: 300 levels pass, though parse
  // itself stops at 128.
  const Case cases[] = {
      {"1e400", "number out of range at line 1 column 11", ""},
      {"[-1e400]", "number out of range at line 1 column 13", ""},
      {"[1,]", "trailing comma at line 1 column 10", "expected value at line 1 column 10"},
      {R"({"a":1,})", "trailing comma at line 1 column 14", "key must be a string at line 1 column 14"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 14", ""},
      {R"({"\ud800x":1})", "unexpected end of hex escape at line 1 column 15", ""},
      {"[1,}", "expected value at line 1 column 10", "expected value at line 1 column 10"},
      {R"([1e-400,-0,18446744073709551616,{"a":[1,2]},"\u00e9\ud83d\ude00",true,null])", "", ""},
      {std::string(300, '[') + std::string(300, ']'), "", ""},
  };
  for (const Case& c : cases) {
    auto checked = read_contract_from_text<CheckedRequest>(R"({"zz":)" + c.unknown + "}");
    // The required members follow the skipped value, so if skipping succeeds the record is
    // complete and reads. A refusal can then come only from the value under zz.
    auto plain = read_contract_from_text<Assignment>(R"({"zz":)" + c.unknown + R"(,"logId":"a","role":"focus"})");
    if (c.error.empty()) {
      EXPECT_TRUE(checked.ok()) << c.unknown << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.ok()) << c.unknown;
      EXPECT_EQ(checked.error(), c.error) << c.unknown;
      // As the same text read as a value is refused.
      EXPECT_EQ(parse(R"({"zz":)" + c.unknown + "}").error(), c.error) << c.unknown;
    }
    if (c.plain.empty()) {
      EXPECT_TRUE(plain.ok()) << c.unknown << ": " << plain.error();
    } else {
      ASSERT_FALSE(plain.ok()) << c.unknown;
      EXPECT_EQ(plain.error(), c.plain) << c.unknown;
    }
  }
  // A nested record's unknown keys are held to it too.
  EXPECT_EQ(read_contract_from_text<CheckedRequest>(R"({"assignments":[{"logId":"a","role":"focus","zz":1e400}]})").error(),
            "number out of range at line 1 column 54");
}

TEST(JsonRecord, reads_lists_and_maps_of_records) {
  // A list of records can be the whole document, and its elements choose their form one by one:
  // the first is an object, the second an array in table order.
  auto list = read_contract_from_text<std::vector<Assignment>>(R"([{"logId":"a","role":"focus"},["b","watch"]])");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].log_id, "b");
  EXPECT_EQ((*list)[1].role, FleetRole::watch);
  auto bad = read_contract_from_value<std::vector<Assignment>>(*parse(R"([{"logId":"a","role":"focus"},{"logId":"b"}])"));
  EXPECT_EQ(bad.error(), "missing field `role`");
  auto null_elem = read_contract_from_value<std::vector<Assignment>>(*parse("[null]"));
  EXPECT_EQ(null_elem.error(), "invalid type: null, expected struct FleetRoleAssignment");
  auto map = read_contract_from_text<std::map<std::string, double>>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->at("b"), 3.0);
  // The repeated key kept its last value, 3. The integers went into doubles, so they are written
  // back with a fraction, in key order.
  EXPECT_EQ(write_contract_compact(*map), R"({"a":2.0,"b":3.0})");
  using DoubleMap = std::map<std::string, double>;
  // A list where a map is expected is refused before its bracket is consumed, hence column 0.
  EXPECT_EQ(read_contract_from_text<DoubleMap>("[]").error(),
            "invalid type: sequence, expected a map at line 1 column 0");
}

// A list with a hostile-input bound, and a large optional record held on the heap.
struct Capped {
  std::vector<Assignment> assignments;
  std::vector<std::uint8_t> bytes;
  // Not marked defaulted in the table, yet it may be missing or null, as an optional field may;
  // both leave it empty.
  Boxed<Assignment> lead;
  static const RecordSpec& json_record() {
    static const RecordSpec record_spec("Capped", {
                                                      field("assignments", &Capped::assignments).at_most<2>().defaulted(),
                                                      field("bytes", &Capped::bytes).at_most<3>().defaulted(),
                                                      field("lead", &Capped::lead),
                                                  });
    return record_spec;
  }
};

// A huge parsed array costs memory up front for at most a mebibyte of elements.
TEST(JsonRecord, a_list_read_from_a_value_reserves_at_most_a_mebibyte) {
  struct Case {
    const char* name;
    std::size_t asked, doubles, bytes, floats;
  };
  // The room is the smaller of the length asked for and 1048576 bytes divided by the element size:
  // 131072 doubles of 8 bytes, 262144 floats of 4, or 1048576 single bytes. So 131073 is cut for
  // doubles and still granted in full for the other two.
  const Case cases[] = {
      {"a short list takes its own length", 3, 3, 3, 3},
      {"a mebibyte of doubles", 131072, 131072, 131072, 131072},
      {"one double past it", 131073, 131072, 131073, 131073},
      {"a huge list", std::size_t{1} << 40, 131072, 1048576, 262144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Codec<std::vector<double>>::initial_room(c.asked), c.doubles);
    EXPECT_EQ(Codec<std::vector<std::uint8_t>>::initial_room(c.asked), c.bytes);
    EXPECT_EQ(Codec<std::vector<float>>::initial_room(c.asked), c.floats);
  }
  auto v = parse("[1,2.5,-3]");
  ASSERT_TRUE(v.ok());
  std::vector<double> out;
  std::string error;
  // Calls the codec directly, without a record around it: the elements go into out, and a refusal
  // would leave its message in error.
  ASSERT_TRUE(Codec<std::vector<double>>::read_value(out, std::move(*v), error)) << error;
  EXPECT_EQ(out, (std::vector<double>{1, 2.5, -3}));
}

TEST(JsonRecord, a_bounded_list_is_refused_beyond_its_bound_naming_its_length) {
  // Both lists stand exactly at their bounds, two and three elements, so an off-by-one in the
  // check would refuse this text.
  const std::string two = R"({"assignments":[["a","focus"],["b","watch"]],"bytes":[1,2,3]})";
  auto read = read_contract_from_text<Capped>(two);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->assignments.size(), 2u);
  EXPECT_EQ(read->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(read_contract_from_value<Capped>(*parse(two)).ok());
  const struct {
    std::string text;
    std::string from_text;
    std::string from_value;
  } cases[] = {
      // The surplus is only checked, never read as records: an element that is no record still counts.
      {R"({"assignments":[["a","focus"],["b","watch"],7,[]]})",
       "invalid length 4, expected a sequence of at most 2 elements at line 1 column 49",
       "invalid length 4, expected a sequence of at most 2 elements"},
      {R"({"bytes":[1,2,3,4]})", "invalid length 4, expected a sequence of at most 3 elements at line 1 column 18",
       "invalid length 4, expected a sequence of at most 3 elements"},
      // A malformed surplus is still the text's own fault.
      {R"({"bytes":[1,2,3,4,]})", "trailing comma at line 1 column 19", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_contract_from_text<Capped>(c.text).error(), c.from_text);
    if (!c.from_value.empty()) {
      EXPECT_EQ(read_contract_from_value<Capped>(*parse(c.text)).error(), c.from_value);
    }
  }
  // Packed byte arrays are held to the bound too.
  EXPECT_EQ(read_contract_from_text<Capped>(R"({"bytes":[1,2,3,4]})", ByteArrays::packed).error(),
            "invalid length 4, expected a sequence of at most 3 elements at line 1 column 18");
  // Index 0 is the assignments field, the first in the table. The shape is what a description of
  // the record is made from, so the bound has to show there as well.
  const TypeShape& shape = *Capped::json_record().fields()[0].codec->shape();
  EXPECT_EQ(shape.kind, TypeKind::array);
  EXPECT_EQ(shape.at_most, 2u);
}

TEST(JsonRecord, a_boxed_record_reads_and_writes_as_an_optional_one) {
  auto absent = read_contract_from_text<Capped>(R"({"lead":null})");
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_FALSE(absent->lead.has_value());
  EXPECT_EQ(write_contract_compact(*absent), R"({"assignments":[],"bytes":[],"lead":null})");
  EXPECT_FALSE(read_contract_from_text<Capped>("{}")->lead);
  const std::string text = R"({"assignments":[],"bytes":[],"lead":{"logId":"a","role":"focus"}})";
  // Runs the same checks on the record read from text and from a parsed value. The results are
  // held by value in the loop, so changing a copy below touches neither source.
  for (auto given : {read_contract_from_text<Capped>(text), read_contract_from_value<Capped>(*parse(text))}) {
    ASSERT_TRUE(given.ok()) << given.error();
    ASSERT_TRUE(given->lead);
    EXPECT_EQ(given->lead->log_id, "a");
    EXPECT_EQ(write_contract_compact(*given), text);
    // The same text serves for the value because its keys already stand in sorted order:
    // assignments, bytes, lead, and inside lead logId before role.
    EXPECT_EQ(to_compact(contract_to_value(*given)), text);
    // Copies are deep and compare by value.
    Capped copy = *given;
    EXPECT_TRUE(copy.lead == given->lead);
    copy.lead->log_id = "b";
    EXPECT_EQ(given->lead->log_id, "a");
    EXPECT_FALSE(copy.lead == given->lead);
  }
}


// A description of a record is read off its table: each field's JSON shape and, from the default
// record, its default.
TEST(JsonRecord, describes_each_field_by_shape_and_default) {
  // Looks a field up by its key. find answers -1 for a key the table does not know, and the cast
  // would turn that into a huge index, so callers must pass keys that exist.
  const auto field_of = [](const RecordSpec& table, std::string_view key) -> const Field& {
    return table.fields()[static_cast<std::size_t>(table.find(key, 0))];
  };
  const RecordSpec& scope = Scope::json_record();
  struct Case {
    std::string_view key;
    TypeKind kind;
    std::string_view word;
    Presence presence;
    std::string_view default_text;
  };
  // A default is read from a default-constructed record, so required fields have one too:
  // contractName shows the empty string and revision shows 0. Presence, not the default, tells
  // whether a field may be left out.
  const Case cases[] = {
      {"contractName", TypeKind::string, "string", Presence::required, R"("")"},
      {"revision", TypeKind::integer, "usize", Presence::required, "0"},
      {"assignments", TypeKind::array, "array", Presence::defaulted, "[]"},
      {"primaryFocusLogId", TypeKind::optional, "null or", Presence::optional, "null"},
      {"speedUnit", TypeKind::string, "string", Presence::defaulted, R"("kn")"},
      {"offsets", TypeKind::map, "object", Presence::defaulted, "{}"},
      {"extra", TypeKind::any, "a JSON value", Presence::defaulted, "null"},
      {"hidden", TypeKind::boolean, "boolean", Presence::defaulted, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Field& f = field_of(scope, c.key);
    EXPECT_EQ(f.codec->shape()->kind, c.kind);
    EXPECT_EQ(f.codec->shape()->word, c.word);
    EXPECT_EQ(f.presence, c.presence);
    EXPECT_EQ(to_compact(field_default(f)), c.default_text);
  }
  // What a list, an optional and a map hold; a nested record's table; an enumeration's members.
  const TypeShape& assignment = *field_of(scope, "assignments").codec->shape()->element();
  ASSERT_EQ(assignment.kind, TypeKind::record);
  EXPECT_EQ(assignment.record().name(), "FleetRoleAssignment");
  const TypeShape& role = *field_of(assignment.record(), "role").codec->shape();
  ASSERT_EQ(role.kind, TypeKind::enumeration);
  EXPECT_EQ(std::vector<std::string_view>(role.names.begin(), role.names.end()),
            (std::vector<std::string_view>{"normal", "watch", "focus", "hidden"}));
  EXPECT_EQ(field_of(scope, "primaryFocusLogId").codec->shape()->element()->kind, TypeKind::string);
  EXPECT_EQ(field_of(scope, "offsets").codec->shape()->element()->word, "f64");
  const TypeShape& row = *field_of(Kinds::json_record(), "row").codec->shape();
  EXPECT_EQ(row.length, 6u);
  EXPECT_EQ(field_of(Kinds::json_record(), "maybe").codec->shape()->element()->word, "u32");
  EXPECT_EQ(field_of(Kinds::json_record(), "f32").codec->shape()->word, "f32");
}


// An answer many records carry: embedded, its fields read and write as the carrier's own. Its
// skip rule reads the answer alone, so the carrier must hand it the answer's own address.
struct Answer {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  // The skip rule of note depends on this member: while the revision is 0, a note is not written
  // even if it has a value.
  std::uint64_t revision = 0;
  std::optional<std::string> note;
  std::vector<std::string> warnings;
  static const RecordSpec& json_record();
};

const RecordSpec& Answer::json_record() {
  using R = Answer;
  static const RecordSpec record_spec(
      "Answer", {
                    field("contractName", &R::contract_name),
                    field("contractVersion", &R::contract_version),
                    field("revision", &R::revision).usize().alias("rev"),
                    field("note", &R::note).omit_when<[](const Answer& a) { return a.revision == 0; }>(),
                    field("warnings", &R::warnings).defaulted(),
                });
  return record_spec;
}

// A first base with data puts the answer away from the start of the carrier.
struct Prefix {
  double lead = 0;
};

// The order of the bases matters to the tests: with Prefix first, the Answer part does not start
// where the Carrier does, so a missing offset would show.
struct Carrier : Prefix, Answer {
  // Fills the Answer part in member order: name, version 2, revision 0, no note, and one warning.
  // These are the defaults the table must report and use, so warnings left out of a text read as
  // ["none"] and not as an empty list.
  Carrier() : Answer{"Carrier", 2, 0, {}, {"none"}} {}
  double value = 0;
  bool operator==(const Carrier& o) const {
    // lead is not compared, because it is not in the table and cannot survive a round trip.
    // Comparing it would make the round-trip test fail for a reason it does not test.
    return contract_name == o.contract_name && contract_version == o.contract_version && revision == o.revision &&
           note == o.note && warnings == o.warnings && value == o.value;
  }
  static const RecordSpec& json_record();
};

const RecordSpec& Carrier::json_record() {
  // The answer is embedded in two parts so that value can stand between note and warnings; the
  // parts together name each of its fields once. The rename replaces the key revision, while the
  // alias rev stays valid.
  static const RecordSpec record_spec(
      "Carrier", {
                     embed<Carrier, Answer>()
                         .only({"contractName", "contractVersion", "revision", "note"})
                         .rename("revision", "sessionRevision"),
                     field("value", &Carrier::value),
                     embed<Carrier, Answer>().only({"warnings"}),
                 });
  return record_spec;
}

// The same record with every field written out by hand.
struct HandCarrier {
  std::string contract_name{"Carrier"};
  std::uint32_t contract_version = 2;
  std::uint64_t session_revision = 0;
  std::optional<std::string> note;
  double value = 0;
  std::vector<std::string> warnings{"none"};
  static const RecordSpec& json_record();
};

const RecordSpec& HandCarrier::json_record() {
  using R = HandCarrier;
  // Named "Carrier" like the embedded table, so that messages which print the record's name come
  // out the same from both.
  static const RecordSpec record_spec(
      "Carrier", {
                     field("contractName", &R::contract_name),
                     field("contractVersion", &R::contract_version),
                     field("sessionRevision", &R::session_revision).usize().alias("rev"),
                     field("note", &R::note).omit_when<[](const HandCarrier& c) { return c.session_revision == 0; }>(),
                     field("value", &R::value),
                     field("warnings", &R::warnings).defaulted(),
                 });
  return record_spec;
}

// Folds a result into one string: the compact text and the value's text for a record that was
// read, or the refusal. That makes records of two unrelated types comparable. The second overload
// must build its string in the same way, or the comparisons lose their meaning.
std::string outcome(const Result<Carrier>& r) {
  return r.ok() ? write_contract_compact(*r) + " | " + to_compact(contract_to_value(*r)) : "refused: " + r.error();
}
std::string outcome(const Result<HandCarrier>& r) {
  return r.ok() ? write_contract_compact(*r) + " | " + to_compact(contract_to_value(*r)) : "refused: " + r.error();
}

TEST(JsonRecord, an_embedded_record_reads_and_writes_as_fields_written_by_hand) {
  // The third text gives revision 0 by its alias together with a note, so the note is read and
  // then left out when written. The seventh uses the embedded record's old key revision, which is
  // unknown here, so sessionRevision is missing. The eighth gives the field under both of its
  // names. The array texts check that the embedded fields keep their places, with value fifth and
  // warnings sixth.
  const std::string_view texts[] = {
      R"({"contractName":"Carrier","contractVersion":2,"sessionRevision":3,"note":"n","value":1.5,"warnings":["w"]})",
      R"({"value":1.5,"warnings":[],"sessionRevision":3,"contractVersion":2,"contractName":"Carrier","note":null})",
      R"({"contractName":"Carrier","contractVersion":2,"rev":0,"note":"dropped","value":1})",
      R"({"contractName":"Carrier","contractVersion":2,"sessionRevision":1,"value":1,"other":[1]})",
      R"({"contractName":"Carrier","contractVersion":2,"value":1})",
      R"({"contractName":"Carrier","contractVersion":2,"sessionRevision":1})",
      R"({"contractName":"Carrier","contractVersion":2,"revision":1,"value":1})",
      R"({"contractName":"Carrier","contractVersion":2,"sessionRevision":1,"rev":2,"value":1})",
      R"({"contractName":"Carrier","contractVersion":2,"sessionRevision":-1,"value":1})",
      R"({"contractName":"Carrier","contractVersion":2,"sessionRevision":1,"note":7,"value":1})",
      R"(["Carrier",2,4,"n",0.5,["a","b"]])",
      R"(["Carrier",2,4,null,0.5])",
      R"(["Carrier",2,4,"n"])",
      R"(["Carrier",2,4,"n",0.5,[],1])",
      R"("Carrier")",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    const std::string hand = outcome(read_contract_from_text<HandCarrier>(text));
    EXPECT_EQ(outcome(read_contract_from_text<Carrier>(text)), hand);
    auto value = parse(text);
    ASSERT_TRUE(value.ok());
    // Parsed a second time because each read takes its value over by move; one value could not
    // serve both records.
    auto hand_value = parse(text);
    EXPECT_EQ(outcome(read_contract_from_value<Carrier>(std::move(*value))),
              outcome(read_contract_from_value<HandCarrier>(std::move(*hand_value))));
  }
  // Refusing unknown keys names the embedded keys among the record's own.
  const RecordSpec strict = RecordSpec("Carrier", {embed<Carrier, Answer>(), field("value", &Carrier::value)})
                                .deny_unknown_keys();
  Carrier out;
  TextReader reader(R"({"x":1})");
  // Reads with the local table and not the one json_record() returns, so it goes through the
  // record reader directly. The refusal is left in the reader, which adds the position, here the
  // closing quote of the key at column 4.
  ASSERT_FALSE(read_record_text(strict, &out, reader));
  EXPECT_EQ(reader.error_text(),
            "unknown field `x`, expected one of `contractName`, `contractVersion`, `revision`, `note`, `warnings`, "
            "`value` at line 1 column 4");
}

TEST(JsonRecord, an_embedded_record_round_trips_from_where_it_sits) {
  Carrier c;
  // Gives the base in front of the answer a value of its own, so that reading or writing the
  // answer at the wrong offset would disturb the result.
  c.lead = 9;
  // Not zero, so that the rule on note lets the note below be written and come back.
  c.revision = 5;
  c.note = "gusty";
  c.value = 2.25;
  c.warnings = {"a"};
  const std::string text = write_contract_compact(c);
  EXPECT_EQ(text,
            R"({"contractName":"Carrier","contractVersion":2,"sessionRevision":5,"note":"gusty","value":2.25,)"
            R"("warnings":["a"]})");
  auto back = read_contract_from_text<Carrier>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, c);
  EXPECT_EQ(back->lead, 0.0);  // the carrier's own member outside the table stays default
  auto from_value = read_contract_from_value<Carrier>(contract_to_value(c));
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, c);
  // The expected record is filled by position. The two pretty texts agree only if the keys, their
  // order and the values are the same.
  EXPECT_EQ(write_contract_pretty(c), write_contract_pretty(HandCarrier{"Carrier", 2, 5, "gusty", 2.25, {"a"}}));
}

TEST(JsonRecord, describes_embedded_fields_as_the_carriers_own) {
  const RecordSpec& embedded = Carrier::json_record();
  const RecordSpec& hand = HandCarrier::json_record();
  // Checked with ASSERT because the loop below uses one index for both tables.
  ASSERT_EQ(embedded.fields().size(), hand.fields().size());
  EXPECT_EQ(embedded.expected_length(), "struct Carrier with 6 elements");
  EXPECT_EQ(embedded.key_list(), hand.key_list());
  for (std::size_t i = 0; i < hand.fields().size(); ++i) {
    const Field& e = embedded.fields()[i];
    const Field& h = hand.fields()[i];
    SCOPED_TRACE(h.key);
    EXPECT_EQ(e.key, h.key);
    EXPECT_EQ(e.aliases, h.aliases);
    EXPECT_EQ(e.presence, h.presence);
    // Compares how the two fields are treated on writing; with presence and aliases this covers
    // the settings a table line can carry over from the embedded record.
    EXPECT_EQ(e.write, h.write);
    EXPECT_EQ(e.codec->shape()->word, h.codec->shape()->word);
    // Defaults are the carrier's, not those of the embedded record's own constructor.
    EXPECT_EQ(to_compact(field_default(e)), to_compact(field_default(h)));
  }
  // The alias leads to the same index as the renamed field, 2, counted from 0. The key the rename
  // replaced is gone from this table, though the answer's own table still has it.
  EXPECT_EQ(embedded.find("rev", 0), 2);
  EXPECT_EQ(embedded.find("revision", 0), -1);
}

}  // namespace
}  // namespace bw::json
