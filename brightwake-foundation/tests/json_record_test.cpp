// Records described once as field tables: reading from text and values, writing text and values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/json/record.h"

namespace bw::json {
namespace {

struct CommonOrigin {
  double lat = 0.0;
  double lon = 0.0;
  static const RecordSpec& json_record();
};

const RecordSpec& CommonOrigin::json_record() {
  static const RecordSpec spec("CommonOrigin", {
                                                   field("lat", &CommonOrigin::lat),
                                                   field("lon", &CommonOrigin::lon),
                                               });
  return spec;
}

enum class FleetRole : std::uint8_t { normal, watch, focus, hidden };
constexpr auto json_names(FleetRole) {
  return std::to_array<std::string_view>({"normal", "watch", "focus", "hidden"});
}

struct Assignment {
  std::string log_id;
  FleetRole role = FleetRole::normal;
  static const RecordSpec& json_record();
};

const RecordSpec& Assignment::json_record() {
  static const RecordSpec spec("FleetRoleAssignment", {
                                                          field("logId", &Assignment::log_id),
                                                          field("role", &Assignment::role),
                                                      });
  return spec;
}

// One of each field kind: required, optional, defaulted, alias, nested record, list, map, free value.
struct Scope {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::uint64_t revision = 0;
  std::vector<Assignment> assignments;
  std::optional<std::string> primary_focus_log_id;
  std::string speed_unit = "kn";
  std::map<std::string, double> offsets;
  std::vector<std::uint8_t> bytes;
  Value extra;
  bool hidden = false;
  static const RecordSpec& json_record();
};

const RecordSpec& Scope::json_record() {
  static const RecordSpec spec("FleetRoleScope", {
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
  });
  return spec;
}

struct TextCase {
  std::string text;
  std::string_view error;  // empty: reads
};

TEST(JsonRecord, reads_both_forms_and_refuses_with_positions) {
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
      EXPECT_EQ(r->lat, 1.0);
      EXPECT_EQ(r->lon, 2.0);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(JsonRecord, reads_parsed_values_in_key_order_without_positions) {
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

TEST(JsonRecord, writes_declaration_order_as_text_and_key_order_as_value) {
  Scope s;
  s.contract_name = "BrightwakeFleetRoleScope";
  s.contract_version = 1;
  s.assignments = {{"a", FleetRole::watch}};
  EXPECT_EQ(write_contract_compact(s),
            R"({"contractName":"BrightwakeFleetRoleScope","contractVersion":1,"revision":0,)"
            R"("assignments":[{"logId":"a","role":"watch"}],"speedUnit":"kn","extra":null})");
  EXPECT_EQ(to_compact(contract_to_value(s)),
            R"({"assignments":[{"logId":"a","role":"watch"}],"contractName":"BrightwakeFleetRoleScope",)"
            R"("contractVersion":1,"extra":null,"revision":0,"speedUnit":"kn"})");
  s.primary_focus_log_id = "a";
  s.hidden = true;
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
  auto back = read_contract_from_text<Scope>(write_contract_compact(s));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(write_contract_compact(*back), write_contract_compact(s));
  auto from_value = read_contract_from_value<Scope>(contract_to_value(s));
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(write_contract_compact(*from_value), write_contract_compact(s));
}

}  // namespace
}  // namespace bw::json
