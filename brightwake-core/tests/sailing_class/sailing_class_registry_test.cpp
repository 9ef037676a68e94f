// The built-in sailing class registry: its load checks, hash, lookups and heel policy.
#include "brightwake/core/sailing_class/sailing_class_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "brightwake/core/numeric/hashes.h"

namespace bw::core {
namespace {

// A small registry text; `classes` and `aliases` are JSON texts.
std::string registry_text(const std::string& classes, const std::string& aliases = "{}",
                          const std::string& unknown_id = "unknown") {
  // `classes` goes between the brackets as bare, comma-joined objects, while `aliases` is a whole
  // JSON object. Nothing is escaped, so a quote in `unknown_id` would break the document. There is
  // no registryHash member: the loader has to do without one.
  return R"({"contractName":"BrightwakeSailingClassRegistry","contractVersion":1,"unknownClassId":")" + unknown_id +
         R"(","aliases":)" + aliases + R"(,"classes":[)" + classes + "]}";
}

// The id doubles as display name, and the 7 m length lets the same text serve as the unknown
// class, which must be exactly that long. The outline fits the numbers: 7 m by 2 m about a device
// at 0.5 puts the bow at y 3.5, the stern at -3.5 and the sides at x 1 and -1. There are no blanks
// between members, since the tests replace pieces of this text literally.
std::string class_text(const std::string& id, int order, const std::string& overrides = "") {
  std::string text = R"({"id":")" + id + R"(","displayName":")" + id + R"(","displayOrder":)" + std::to_string(order) +
                     R"(,"lengthM":7,"beamM":2,"maxWidthPosition":1,"hullFamily":"monohull",)"
                     R"("topViewShapeId":"generic_monohull","sideViewProfileId":"monohull_side",)"
                     R"("sternViewProfileId":"monohull_stern","defaultGpsDeviceLocation":{"x":0.5,"y":0.5},)"
                     R"("hasClassGpsDeviceLocation":false,"maneuverReferenceLengthM":7,)"
                     R"("hullPolygonsMeters":[[{"x":0,"y":3.5},{"x":1,"y":-3.5},{"x":-1,"y":-3.5}]],)"
                     R"("appendagePolygonsMeters":[])";
  // `overrides` follows the last member directly, so a non-empty one has to start with its own
  // comma.
  return text + overrides + "}";
}

// Replaces the first occurrence of `from` in `text`.
std::string replaced_in(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // A fatal ASSERT can't stand in a function that returns a value, so this records the missing
  // pattern and goes on. The replace below then throws std::out_of_range for npos, so a pattern
  // that no longer matches fails the test instead of testing an unchanged text.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(SailingClassRegistry, builtin_document_loads_with_its_hash_and_classes) {
  const auto& loaded = sailing_class_registry();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const SailingClassRegistry& reg = loaded.value().registry;
  EXPECT_EQ(reg.classes.size(), 36u);
  EXPECT_EQ(reg.aliases.size(), 10u);
  // The hash covers the whole text, the closing \r\n included, and not just the JSON value.
  EXPECT_EQ(reg.registry_hash, fnv1a64_text(fnv1a64(sailing_class_registry_text())));
  EXPECT_TRUE(sailing_class_registry_text().ends_with("}\r\n"));
  EXPECT_EQ(sailing_class_registry_text().find('\n'), sailing_class_registry_text().size() - 1);  // one line
  const SailingClassDefinition& unknown = reg.classes[loaded.value().unknown_index];
  EXPECT_EQ(unknown.display_name, "Unknown");
  EXPECT_EQ(unknown.length_m, 7.0);
  // The classes' outlines follow the frame: bow at f * length, stern at -(1 - f) * length.
  for (const SailingClassDefinition& c : reg.classes) {
    // The loop variable is a reference into the vector, so the pointer difference is the class's
    // position. Display orders thus have to run 0, 1, 2 and so on, without gaps, in the order of
    // the vector.
    EXPECT_EQ(c.display_order, &c - reg.classes.data()) << c.id;
    double top = -1e9, bottom = 1e9, side = 0;
    for (const auto& polygon : c.hull_polygons_meters) {
      for (const auto& p : polygon) {
        top = std::max(top, p.y);
        bottom = std::min(bottom, p.y);
        side = std::max(side, std::fabs(p.x));
      }
    }
    // `f` is the device's share of the length, counted from the bow. With f = 0.4 and a length of
    // 10 m the bow would lie at 4 and the stern at -6. The extremes are taken over all polygons
    // together, since a hull may have several, as F50 has four.
    const double f = c.default_gps_device_location.y;
    EXPECT_NEAR(top, f * c.length_m, 0.01) << c.id;
    EXPECT_NEAR(bottom, -(1 - f) * c.length_m, 0.01) << c.id;
    EXPECT_NEAR(side, c.beam_m / 2, 0.01) << c.id;
  }
  const auto& f50 = reg.classes[loaded.value().by_id.at("F50")];
  ASSERT_EQ(f50.hull_polygons_meters.size(), 4u);
  EXPECT_EQ(f50.hull_polygons_meters[0].size(), 16u);
  EXPECT_EQ(reg.classes[loaded.value().by_id.at("TF35")].appendage_polygons_meters[1].size(), 58u);
}

// Spaced and compact names share one list ordered by length: 14 characters for "racesense mark",
// 12 for "club swan 28", 10 for "clubswan28", 9 for "melges 20" and 2 at the end. Short names come
// last because they turn up by accident inside other texts: "Race 1" infers E1 in the lookup test,
// and without its space it does hold "e1".
TEST(SailingClassRegistry, inference_names_run_longest_first) {
  const auto& inference = sailing_class_registry().value().inference;
  const auto& classes = sailing_class_registry().value().registry.classes;
  ASSERT_GE(inference.size(), 8u);
  EXPECT_EQ(inference[0].name, "racesense mark");
  EXPECT_EQ(inference[1].name, "club swan 28");
  EXPECT_EQ(inference[4].compact, "clubswan28");
  EXPECT_TRUE(inference[4].name.empty());
  EXPECT_EQ(inference[7].name, "melges 20");
  EXPECT_EQ(classes[inference.back().class_index].id, "FX");
  EXPECT_EQ(classes[inference[inference.size() - 2].class_index].id, "E1");
}

// `none` answers both for a class such as 49er and for a text that matches no class, so a caller
// can't tell the two apart. "Club Swan 50 Worlds" gets it too, although lookup_sailing_class finds
// Club Swan 50 in that text once inference is on.
TEST(SailingClassRegistry, heel_policy_comes_from_the_class) {
  struct Case {
    const char* text;
    SwdHeelPolicy policy;
  } cases[] = {
      {"J70", SwdHeelPolicy::leeward},      {" j/70 ", SwdHeelPolicy::leeward},
      {"KiteFoil", SwdHeelPolicy::windward}, {"49er", SwdHeelPolicy::none},
      {"Mystery", SwdHeelPolicy::none},      {"", SwdHeelPolicy::none},
      {"Swan-28", SwdHeelPolicy::leeward},   {"Club Swan 50 Worlds", SwdHeelPolicy::none},  // no inference
  };
  for (const Case& c : cases) EXPECT_EQ(sailing_class_heel_policy(c.text), c.policy) << c.text;
}

TEST(SailingClassRegistry, lookup_follows_ids_aliases_and_inference) {
  const auto& loaded = sailing_class_registry().value();
  // "-" marks an empty result. It differs from the class "unknown", which the lookup returns as a
  // real match when asked for it by id.
  auto id_of = [&](std::string_view text, bool infer) -> std::string {
    auto index = lookup_sailing_class(loaded, text, infer);
    return index ? loaded.registry.classes[*index].id : "-";
  };
  struct Case {
    const char* text;
    bool infer;
    const char* id;
  } cases[] = {
      {" J/70 ", false, "J70"},        {"49er FX", false, "49er"},         {"FX", false, "FX"},
      {"club swan 28", false, "Club Swan 28"}, {"CLUB SWAN 28", false, "Club Swan 28"},
      {"Swan-28", false, "Club Swan 28"},      {"unknown", false, "unknown"}, {"Other", false, "Other"},
      {"   ", false, "-"},                     {"Foo 22", false, "-"},        {"J/70 Worlds", false, "-"},
      {"J/70 Worlds", true, "J70"},            {"Club Swan 50 Worlds", true, "Club Swan 50"},
      {"Race 1", true, "E1"},                  {"Race 1", false, "-"},        {"Foo 22", true, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(id_of(c.text, c.infer), c.id) << c.text << " " << c.infer;
}

// Ids are compared with their case: J70 beside j70 loads, a second J70 doesn't, and an alias to
// "club swan 28" misses Club Swan 28. The device location may lie on 0 or 1, but 1.0001 is out. A
// repeated alias key keeps its last value, so the bad target "x" does no harm, whereas a repeated
// `id` member is an error. The unknown member `comment` is skipped yet still parsed, so a number
// out of range inside it refuses the document.
TEST(SailingClassRegistry, load_checks_name_the_first_fault) {
  // A registry needs its unknown class to load, so the cases carry this one along. Order 9 keeps
  // clear of the 0 and 1 that the other classes take.
  const std::string unknown = class_text("unknown", 9);
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {registry_text(unknown), ""},
      {replaced_in(registry_text(unknown), "\"contractVersion\":1", "\"contractVersion\":2"),
       "Sailing class registry contract is unsupported"},
      {registry_text(class_text(" ", 0) + "," + unknown), "Sailing class id and display name must be non-empty"},
      {registry_text(class_text("J70", 0) + "," + class_text("J70", 1) + "," + unknown),
       "Duplicate sailing class id: J70"},
      {registry_text(class_text("J70", 0) + "," + class_text("j70", 1) + "," + unknown), ""},
      {registry_text(class_text("A", 0) + "," + class_text("B", 0) + "," + unknown),
       "Duplicate sailing class display order: 0"},
      {registry_text(replaced_in(class_text("J70", 0), "\"beamM\":2", "\"beamM\":0") + "," + unknown),
       "J70 has invalid beamM"},
      {registry_text(replaced_in(class_text("J70", 0), "\"maxWidthPosition\":1", "\"maxWidthPosition\":-1") + "," +
                     unknown),
       "J70 has invalid maxWidthPosition"},
      {registry_text(replaced_in(class_text("J70", 0), "{\"x\":0.5,\"y\":0.5}", "{\"x\":1.0001,\"y\":0.5}") + "," +
                     unknown),
       "J70 has an invalid GPS device location"},
      {registry_text(replaced_in(class_text("J70", 0), "{\"x\":0.5,\"y\":0.5}", "{\"x\":0,\"y\":1}") + "," + unknown),
       ""},
      {registry_text(replaced_in(class_text("J70", 0), "\"hullFamily\":\"monohull\"", "\"hullFamily\":\" \"") + "," +
                     unknown),
       "J70 has an incomplete shape profile"},
      {registry_text(replaced_in(class_text("Optimist", 0), ",{\"x\":-1,\"y\":-3.5}", "") + "," + unknown),
       "Optimist.hullPolygonsMeters[0] has fewer than three points"},
      {registry_text(replaced_in(class_text("Optimist", 0), "\"appendagePolygonsMeters\":[]",
                                 "\"appendagePolygonsMeters\":[[{\"x\":0,\"y\":0},{\"x\":1,\"y\":0},{\"x\":1,\"y\":1}],"
                                 "[{\"x\":0,\"y\":0},{\"x\":1,\"y\":1}]]") +
                     "," + unknown),
       "Optimist.appendagePolygonsMeters[1] has fewer than three points"},
      {registry_text(unknown, "{}", "Unknown"), "Sailing class registry is missing its unknown class"},
      {registry_text(replaced_in(unknown, "\"lengthM\":7", "\"lengthM\":7.000001")),
       "Unknown sailing class must use 7 m for geometry and calculations"},
      {registry_text(class_text("Club Swan 28", 0) + "," + unknown, R"({"swan28":"club swan 28"})"),
       "Invalid sailing class alias: swan28 -> club swan 28"},
      {registry_text(class_text("Club Swan 28", 0) + "," + unknown, R"({"swan28":"x","swan28":"Club Swan 28"})"), ""},
      {registry_text(replaced_in(unknown, "\"id\":\"unknown\"", "\"id\":\"unknown\",\"id\":\"unknown\"")),
       "Sailing class registry JSON is invalid: duplicate field `id`"},
      {registry_text(replaced_in(unknown, "\"id\"", "\"comment\":{\"any\":[1,2]},\"id\"")), ""},
      {registry_text(replaced_in(unknown, "\"id\"", "\"comment\":[1e400],\"id\"")),
       "Sailing class registry JSON is invalid: number out of range"},
      {registry_text(replaced_in(unknown, "\"id\"", "\"comment\":[1,],\"id\"")),
       "Sailing class registry JSON is invalid: trailing comma"},
      {registry_text(unknown) + " \r\n\t", ""},
      {registry_text(unknown) + " x", "Sailing class registry JSON is invalid: trailing characters"},
      {"[\"BrightwakeSailingClassRegistry\", 1]",
       "Sailing class registry JSON is invalid: invalid length 2, expected struct SailingClassRegistry with 6 "
       "elements"},
      // In the positional form the defaulted fields need their values too; a short array counts those found.
      {"[\"BrightwakeSailingClassRegistry\",1,\"unknown\"]",
       "Sailing class registry JSON is invalid: invalid length 3, expected struct SailingClassRegistry with 6 "
       "elements"},
      {R"(["BrightwakeSailingClassRegistry",1,"unknown","",{},[["unknown","Unknown",9,7,2.1,1,"monohull"]]])",
       "Sailing class registry JSON is invalid: invalid length 7, expected struct SailingClassDefinition with 16 "
       "elements"},
      {R"(["BrightwakeSailingClassRegistry",1,"unknown","",{},[["unknown","Unknown",9,7,2.1,1,"monohull","unknown",)"
       R"("generic_monohull","monohull_side","monohull_stern",[0.5,0.5],false,7,[],[]]]])",
       ""},
  };
  for (const Case& c : cases) {
    auto loaded = load_sailing_class_registry(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(loaded.ok()) << c.text << "\n" << loaded.error();
    } else {
      ASSERT_FALSE(loaded.ok()) << c.text;
      // Searching backwards from position 0 tests for a prefix, so whatever follows the message,
      // such as a position in the text, isn't pinned.
      EXPECT_EQ(loaded.error().rfind(c.error, 0), 0u) << loaded.error();
    }
  }
}

// The loader hashes the text as given, the carried "mine" included, and puts the result in its
// place. J70 and j70 fall together in lower case, and the lookup answers with position 1, the
// later class.
TEST(SailingClassRegistry, document_hash_replaces_the_one_it_carries_and_later_ids_hold_shared_keys) {
  const std::string text = replaced_in(registry_text(class_text("J70", 0) + "," + class_text("j70", 1) + "," +
                                              class_text(" Star ", 2) + "," + class_text("unknown", 3)),
                                "\"aliases\"", "\"registryHash\":\"mine\",\"aliases\"");
  auto loaded = load_sailing_class_registry(text);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value().registry.registry_hash, fnv1a64_text(fnv1a64(text)));
  EXPECT_EQ(*lookup_sailing_class(loaded.value(), "j70", false), 1u);
  EXPECT_EQ(*lookup_sailing_class(loaded.value(), "star", false), 2u);  // through the compact key
  // The lower-case key keeps the blanks of the id, so "star" can't meet it and needs the compact
  // key.
  EXPECT_TRUE(loaded.value().by_lower_id.contains(" star "));
  EXPECT_TRUE(loaded.value().registry.classes[0].swd_heel_policy.empty());
}

TEST(SailingClassRegistry, encoded_registry_reads_back) {
  auto encoded = encode_sailing_class_registry();
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(encoded.value().find(", "), std::string::npos);  // compact
  auto again = deserialize_sailing_class_registry(encoded.value());
  ASSERT_TRUE(again.ok()) << again.error();
  // The hash describes the built-in document, so it has to come back as it was. The outlines below
  // are compared for exact equality, which holds only if the numbers are written with enough
  // digits to read back as the same doubles.
  EXPECT_EQ(again.value().registry_hash, sailing_class_registry().value().registry.registry_hash);
  EXPECT_EQ(again.value().classes.size(), 36u);
  EXPECT_EQ(again.value().classes[22].hull_polygons_meters, sailing_class_registry().value().registry.classes[22].hull_polygons_meters);
}

// The serializer appends to the string it is given, hence the prefix that has to survive. Doubles
// get a decimal point, 1 becoming 1.0, while the integer display order stays 0.
TEST(SailingClassRegistry, records_write_their_members_in_declaration_order) {
  std::string point = "prefix:";
  serialize_sailing_class_point({1, 4.2}, point);
  EXPECT_EQ(point, R"(prefix:{"x":1.0,"y":4.2})");

  // The one-point polygon passes here though load_sailing_class_registry refuses fewer than three
  // points: reading a record checks its form, not the registry's rules. The input leaves
  // swdHeelPolicy out, and the output still writes it, as an empty text.
  auto read = json::read_contract_from_text<SailingClassDefinition>(
      R"({"id":"c","displayName":"C","displayOrder":0,"lengthM":4.2,"beamM":1.5,"maxWidthPosition":1,)"
      R"("hullFamily":"skiff","topViewShapeId":"t","sideViewProfileId":"s","sternViewProfileId":"r",)"
      R"("defaultGpsDeviceLocation":{"x":0.5,"y":0.5},"hasClassGpsDeviceLocation":false,)"
      R"("maneuverReferenceLengthM":4,"hullPolygonsMeters":[[{"x":0,"y":1}]],"appendagePolygonsMeters":[]})");
  ASSERT_TRUE(read.ok()) << read.error();
  std::string definition;
  serialize_sailing_class_definition(*read, definition);
  EXPECT_EQ(definition,
            R"({"id":"c","displayName":"C","displayOrder":0,"lengthM":4.2,"beamM":1.5,"maxWidthPosition":1.0,)"
            R"("hullFamily":"skiff","swdHeelPolicy":"","topViewShapeId":"t","sideViewProfileId":"s",)"
            R"("sternViewProfileId":"r","defaultGpsDeviceLocation":{"x":0.5,"y":0.5},)"
            R"("hasClassGpsDeviceLocation":false,"maneuverReferenceLengthM":4.0,)"
            R"("hullPolygonsMeters":[[{"x":0.0,"y":1.0}]],"appendagePolygonsMeters":[]})");
}

}  // namespace
}  // namespace bw::core
