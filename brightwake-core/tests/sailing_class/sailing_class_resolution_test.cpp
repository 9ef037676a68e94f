// Resolving class texts with GPS offsets, and the batch request of "resolveSailingClasses".
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// An offset counts from the bow and is accepted from 0 to the hull length, both ends included: for
// the 4.2 m long 420, 4.2 is custom and 5.0 is not. A refused offset gives the same 2.1 as no
// offset, but sets invalid_override, so a caller can tell the two cases apart.
TEST(SailingClassResolveRow, gps_offset_decides_the_source_and_shifts_the_outlines) {
  const auto& registry = sailing_class_registry().value();
  const auto& c420 = registry.registry.classes[registry.by_id.at("420")];
  struct Case {
    const char* text;
    std::optional<double> offset;
    const char* source;
    // Metres from the bow. The J70 value is the class's own share of the length times that length,
    // about 2.65 m; the 420 falls back to half of 4.2 m.
    double effective;
    bool invalid;
  } cases[] = {
      {"J70", std::nullopt, "class-default", 0.3823953823953824 * 6.93, false},
      {"420", std::nullopt, "midpoint-default", 2.1, false},
      {"420", 1.0, "custom", 1.0, false},
      {"420", 0.0, "custom", 0.0, false},
      {"420", -0.0, "custom", 0.0, false},
      {"420", 4.2, "custom", 4.2, false},
      {"420", 5.0, "midpoint-default", 2.1, true},
      {"420", -1.0, "midpoint-default", 2.1, true},
      {"420", kNan, "midpoint-default", 2.1, true},
      {"420", kInf, "midpoint-default", 2.1, true},
  };
  for (const Case& c : cases) {
    SailingClassResolveRow r = resolve_sailing_class(registry, c.text, c.offset, false);
    EXPECT_EQ(r.gps_source, c.source) << c.text;
    EXPECT_DOUBLE_EQ(r.gps_device_offset_from_bow_m, c.effective) << c.text;
    // An offset of -0.0 compares equal to 0.0 in the check above, so the sign needs a check of its
    // own.
    EXPECT_FALSE(std::signbit(r.gps_device_offset_from_bow_m));
    EXPECT_EQ(r.invalid_override, c.invalid) << c.text;
    // The point is given for a location that the class or the caller supplied, and left out where
    // the middle of the hull is merely assumed.
    EXPECT_EQ(r.gps_device_point.has_value(), std::string(c.source) != "midpoint-default");
    EXPECT_DOUBLE_EQ(r.effective_gps_device_location.y, c.effective / r.length_m);
    if (std::string(c.text) == "420") {
      // The outline's origin is the device, so moving the device shifts the hull the other way.
      // With 1.0 m instead of 2.1 m from the bow, y drops by 1.1: a bow at 2.1 comes to 1.0, just
      // the distance given. x stays, since the offset runs along the hull.
      EXPECT_DOUBLE_EQ(r.hull_polygons_meters[0][0].y, c420.hull_polygons_meters[0][0].y + c.effective - 2.1);
      EXPECT_EQ(r.hull_polygons_meters[0][0].x, c420.hull_polygons_meters[0][0].x);
    }
  }
}

// Two kinds of text fall back to the unknown class: a blank one is shown as "Unknown", an
// unmatched one under its own trimmed words. The text "unknown" names the class by its id and so
// counts as known. Whether a text matched can therefore be read from `known`, but not from the
// class id.
TEST(SailingClassResolveRow, unmatched_text_takes_the_unknown_class) {
  const auto& registry = sailing_class_registry().value();
  struct Case {
    const char* text;
    const char* id;
    const char* display;
    bool known;
  } cases[] = {
      {"", "unknown", "Unknown", false},          {"   ", "unknown", "Unknown", false},
      {" Foo 22 ", "unknown", "Foo 22", false},   {"unknown", "unknown", "Unknown", true},
      {"Other", "Other", "Other", true},          {" J/70 ", "J70", "J70", true},
  };
  for (const Case& c : cases) {
    SailingClassResolveRow r = resolve_sailing_class(registry, c.text, std::nullopt, false);
    EXPECT_EQ(r.canonical_class_id, c.id) << c.text;
    EXPECT_EQ(r.display_name, c.display) << c.text;
    EXPECT_EQ(r.known, c.known) << c.text;
    EXPECT_EQ(r.source_text, std::string(bw::trim(c.text)));
  }
  // Even a blank text gives a length to calculate with: the 7 m that the registry's load check
  // demands of the unknown class.
  EXPECT_EQ(resolve_sailing_class(registry, "", std::nullopt, false).length_m, 7.0);
}

TEST(SailingClassResolveRow, batch_answers_rows_in_order_with_the_registry_hash) {
  // The rows mix the object and the array form. "a" and "A" are different ids, a null offset
  // counts as none, and the array row "b" stops after its two required values. Row "c" asks for
  // 5.0 m on a 4.2 m hull: that row is answered with invalid_override and doesn't fail the batch.
  auto answer = resolve_sailing_classes(
      R"({"contractName":"BrightwakeSailingClassResolveBatchRequest","contractVersion":1,"rows":[)"
      R"({"requestId":"a","sailingClass":"J/70 Worlds","inferFromText":true},)"
      R"({"requestId":"A","sailingClass":"420","gpsDeviceOffsetFromBowM":null},)"
      R"(["b","Mystery Boat"],["c","420",5.0,false]]})");
  ASSERT_TRUE(answer.ok()) << answer.error();
  auto read = json::read_contract_from_text<SailingClassResolveBatchResult>(answer.value());
  ASSERT_TRUE(read.ok()) << read.error();
  const SailingClassResolveBatchResult& v = read.value();
  EXPECT_EQ(v.registry_hash, sailing_class_registry().value().registry.registry_hash);
  ASSERT_EQ(v.rows.size(), 4u);
  EXPECT_EQ(v.rows[0].canonical_class_id, "J70");
  EXPECT_EQ(v.rows[1].request_id, "A");
  EXPECT_FALSE(v.rows[1].invalid_override);
  EXPECT_FALSE(v.rows[1].gps_device_point);
  EXPECT_EQ(v.rows[2].display_name, "Mystery Boat");
  EXPECT_TRUE(v.rows[3].invalid_override);
  // The contract read above can't show the order of members, so the raw text is compared as well,
  // from its first character.
  EXPECT_EQ(answer.value().rfind(R"({"contractName":"BrightwakeSailingClassResolveBatchResult","contractVersion":1,)"
                                 R"("registryHash":")",
                                 0),
            0u);
  EXPECT_NE(answer.value().find(R"({"requestId":"a","sourceText":"J/70 Worlds","canonicalClassId":"J70",)"),
            std::string::npos);
}

// Requests are read more strictly than the registry, whose loader skips an unknown member. `rows`
// may be missing in both the object and the array form. An id needs more than blanks and may not
// repeat, but "a" and "A" can stand together. One bad row refuses the whole batch.
TEST(SailingClassResolveRow, batch_refusals) {
  // Left without its closing brace so that the cases can add members.
  const std::string head = R"({"contractName":"BrightwakeSailingClassResolveBatchRequest","contractVersion":1)";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {head + "}", ""},
      {R"(["BrightwakeSailingClassResolveBatchRequest",1])", ""},
      {head + R"(,"rows":[],"extra":1})", "Sailing class resolve request is invalid: unknown field `extra`"},
      {head + R"(,"rows":[{"requestId":"a","sailingClass":"x","note":1}]})",
       "Sailing class resolve request is invalid: unknown field `note`, expected one of `requestId`, `sailingClass`, "
       "`gpsDeviceOffsetFromBowM`, `inferFromText`"},
      {head + R"(,"rows":[["a"]]})",
       "Sailing class resolve request is invalid: invalid length 1, expected struct SailingClassResolveRowRequest with "
       "4 elements"},
      {R"(["BrightwakeSailingClassResolveBatchRequest"])",
       "Sailing class resolve request is invalid: invalid length 1, expected struct SailingClassResolveBatchRequest "
       "with 3 elements"},
      {R"({"contractName":"BrightwakeSailingClassResolveBatchRequest","contractVersion":"1"})",
       "Sailing class resolve request is invalid: invalid type: string \"1\", expected u32"},
      {R"({"contractName":"brightwakeSailingClassResolveBatchRequest","contractVersion":1})",
       "Sailing class resolve request contract is unsupported"},
      {R"({"contractName":"BrightwakeSailingClassResolveBatchRequest","contractVersion":2})",
       "Sailing class resolve request contract is unsupported"},
      {head + R"(,"rows":[["a","x"],["a","y"]]})", "Sailing class resolve request ids must be non-empty and unique"},
      {head + R"(,"rows":[["  ","x"]]})", "Sailing class resolve request ids must be non-empty and unique"},
      {head + R"(,"rows":[["a","x"],["A","y"]]})", ""},
      {"7", "Sailing class resolve request is invalid: invalid type: integer `7`, expected struct "
            "SailingClassResolveBatchRequest"},
  };
  for (const Case& c : cases) {
    auto answer = resolve_sailing_classes(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok()) << c.text << "\n" << answer.error();
    } else {
      ASSERT_FALSE(answer.ok()) << c.text;
      EXPECT_EQ(answer.error().rfind(c.error, 0), 0u) << answer.error();
    }
  }
}

// The answer as resolving every row on its own gives it: what the batch must equal, however it
// shares the work between rows.
std::string answer_row_by_row(const std::vector<SailingClassResolveRowRequest>& rows) {
  // resolve_sailing_class isn't given the request id, so the loop copies it into each row, while
  // the hash goes once into the envelope. The contract's name and version come from the result
  // type's initial values.
  const auto& registry = sailing_class_registry().value();
  SailingClassResolveBatchResult result;
  result.registry_hash = registry.registry.registry_hash;
  for (const SailingClassResolveRowRequest& row : rows) {
    SailingClassResolveRow& r = result.rows.emplace_back(
        resolve_sailing_class(registry, row.sailing_class, row.gps_device_offset_from_bow_m, row.infer_from_text));
    r.request_id = row.request_id;
  }
  return json::write_contract_compact(result);
}

TEST(SailingClassResolveRow, a_batch_answers_as_its_rows_resolved_one_by_one) {
  // Rows that share a class and differ in what a resolution depends on: the text (trimmed), the
  // offset, the inference; ids that need escaping.
  const std::vector<SailingClassResolveRowRequest> rows = {
      {"a", "420", std::nullopt, false},       {"b", " 420 ", std::nullopt, false}, {"c", "420", 1.0, false},
      {"d", "420", 1.5, false},                {"e", "420", 1.0, false},            {"f", "J/70 Worlds", std::nullopt, true},
      {"g", "J/70 Worlds", std::nullopt, false}, {"h\"q\\", "420", -0.0, false},    {"i", "420", 0.0, false},
      {"j", "Mystery", 5.0, false},            {"k", "420", std::nullopt, false},
      {"l", "420", -1.0, false},  // differs from row c in the offset's sign bit alone
  };
  SailingClassResolveBatchRequest request;
  request.contract_name = "BrightwakeSailingClassResolveBatchRequest";
  request.contract_version = 1;
  request.rows = rows;
  const std::string expected = answer_row_by_row(rows);
  auto answer = resolve_sailing_classes(json::write_contract_compact(request));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), expected);
  // The same request without the trip through JSON has to give the same answer, so the two entry
  // points can't drift apart.
  auto batch = resolve_sailing_class_batch(request);
  ASSERT_TRUE(batch.ok()) << batch.error();
  EXPECT_EQ(json::write_contract_compact(batch.value()), expected);
  // No rows: the envelope alone.
  request.rows.clear();
  EXPECT_EQ(resolve_sailing_classes(json::write_contract_compact(request)).value(), answer_row_by_row({}));
}

TEST(SailingClassResolveRow, a_batch_beyond_its_bound_is_refused_as_it_is_read) {
  // Ids r0, r1 and so on stay unique, which leaves the number of rows as the ground for a refusal.
  const auto request = [](std::size_t n) {
    std::string text = R"({"contractName":"BrightwakeSailingClassResolveBatchRequest","contractVersion":1,"rows":[)";
    for (std::size_t i = 0; i < n; ++i) text += (i > 0 ? ",[\"r" : "[\"r") + std::to_string(i) + "\",\"49er\"]";
    return text + "]}";
  };
  const std::string within = request(kMaxSailingClassResolveRows);
  auto answer = resolve_sailing_classes(within);
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::size_t rows = 0;
  // An answered row opens with its requestId member. Stepping one past a match keeps find from
  // meeting the same row again.
  for (std::size_t at = 0; (at = answer.value().find(R"({"requestId":")", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, kMaxSailingClassResolveRows);
  EXPECT_TRUE(answer.value().ends_with("}]}")) << answer.value().substr(answer.value().size() - 40);
  const std::string beyond = request(kMaxSailingClassResolveRows + 1);
  auto refused = resolve_sailing_classes(beyond);
  ASSERT_FALSE(refused.ok());
  // One row above the bound gives the length 10001. The column, counted from 1, is that of the
  // bracket closing `rows`: the text ends in "]}", so it lies one before the last character.
  EXPECT_EQ(refused.error(),
            "Sailing class resolve request is invalid: invalid length 10001, expected a sequence of at most 10000 "
            "elements at line 1 column " + std::to_string(beyond.size() - 1));
}

// null means no offset, but it isn't accepted for inferFromText, which has to be a boolean or be
// left out. The array form may stop early too, though not before the class text.
TEST(SailingClassResolveRow, a_row_reads_with_its_defaults_and_refuses_other_fields) {
  auto row = deserialize_sailing_class_resolve_row(R"({"requestId":"a","sailingClass":"49er"})");
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_FALSE(row.value().gps_device_offset_from_bow_m);
  EXPECT_FALSE(row.value().infer_from_text);
  auto positional = deserialize_sailing_class_resolve_row(R"(["a","49er",null])");
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_FALSE(positional.value().gps_device_offset_from_bow_m);
  struct Case {
    const char* text;
    const char* error;
  } refusals[] = {
      {R"({"requestId":"a","sailingClass":"49er","note":"x"})",
       "unknown field `note`, expected one of `requestId`, `sailingClass`, `gpsDeviceOffsetFromBowM`, `inferFromText`"},
      {R"({"requestId":"a","sailingClass":"49er","inferFromText":null})", "invalid type: null, expected a boolean"},
      {R"(["a"])", "invalid length 1, expected struct SailingClassResolveRowRequest with 4 elements"},
  };
  for (const Case& c : refusals) {
    auto read = deserialize_sailing_class_resolve_row(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().rfind(c.error, 0), 0u) << read.error();
  }
}

}  // namespace
}  // namespace bw::core
