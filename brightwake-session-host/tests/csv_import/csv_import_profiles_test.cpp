// Remembered CSV mappings: the normaliser and the inspection that tries explicit and remembered mappings.
#include "brightwake/host/csv_import/csv_import_profiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "brightwake/core/imports/universal_csv/csv_inspection.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::host {
namespace {

// Checks how remembered CSV mappings are cleaned and then used. The first test feeds JSON to the
// normaliser and compares the exact text of the profiles that remain. The second takes the mapping
// proposed for one generated track, normalises it into a profile and tries it on a second track
// with the same columns. The helpers build the tracks and requests and reduce an inspection to a
// short text for comparison.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Returns just the profiles list as text. Both results are dereferenced unchecked, so the input
// has to be valid JSON.
std::string normalized(std::string_view input) {
  return json::to_compact(*normalize_csv_import_profiles(*json::parse(input)).find("profiles"));
}

TEST(CsvImportProfiles, keep_the_newest_valid_profile_per_layout_without_source_members) {
  // A repeated layout keeps its last entry at that entry's position, so the result is b and then
  // the second a.
  EXPECT_EQ(normalized(R"({"profiles":[{"contractVersion":1,"layoutFingerprint":"a","n":1},)"
                       R"({"contractVersion":1,"layoutFingerprint":"b"},)"
                       R"({"contractVersion":1,"layoutFingerprint":"a","n":2}]})"),
            R"([{"contractVersion":1,"layoutFingerprint":"b"},{"contractVersion":1,"layoutFingerprint":"a","n":2}])");
  // Version 2, the fraction form 1.0, the string "1", an empty fingerprint and a missing one are
  // all refused. Three of them reuse layout a, so accepting one would visibly replace the first
  // profile.
  EXPECT_EQ(normalized(R"({"profiles":[{"contractVersion":1,"layoutFingerprint":"a"},)"
                       R"({"contractVersion":2,"layoutFingerprint":"a"},{"contractVersion":1.0,"layoutFingerprint":"a"},)"
                       R"({"contractVersion":"1","layoutFingerprint":"a"},{"contractVersion":1,"layoutFingerprint":""},)"
                       R"({"contractVersion":1}]})"),
            R"([{"contractVersion":1,"layoutFingerprint":"a"}])");
  // Members tied to one source file disappear, both at the top level and inside timestamp, while
  // the format stays. A timestamp that is not an object passes through unchanged.
  EXPECT_EQ(normalized(R"({"profiles":[{"contractVersion":1,"layoutFingerprint":"a","sourceFingerprint":"s",)"
                       R"("sourceModifiedAtMs":1,"preview":[],"reasons":[],"delimiter":",",)"
                       R"("timestamp":{"format":"time-only","anchorMs":5,"fileDate":1,"startTimestampMs":2,"sourceModifiedAtMs":3}},)"
                       R"({"contractVersion":1,"layoutFingerprint":"b","timestamp":"x"}]})"),
            R"([{"contractVersion":1,"delimiter":",","layoutFingerprint":"a","timestamp":{"format":"time-only"}},)"
            R"({"contractVersion":1,"layoutFingerprint":"b","timestamp":"x"}])");
  // Input without profiles still gives a complete record: the contract name is replaced and the
  // unknown member dropped.
  EXPECT_EQ(json::to_compact(normalize_csv_import_profiles(*json::parse(R"({"x":1,"contractName":"Other"})"))),
            R"({"contractName":"BrightwakeCsvImportProfiles","contractVersion":1,"profiles":[]})");

  std::string many = R"({"profiles":[)";
  // Makes L0 to L32, one more than the limit of 32, so the oldest, L0, must go.
  for (int i = 0; i < 33; ++i) many += (i ? "," : "") + std::string(R"({"contractVersion":1,"layoutFingerprint":"L)") + std::to_string(i) + "\"}";
  many += "]}";
  const json::Value once = normalize_csv_import_profiles(*json::parse(many));
  const json::Array& kept = once.find("profiles")->as_array();
  ASSERT_EQ(kept.size(), 32u);
  EXPECT_EQ(kept.front().find("layoutFingerprint")->as_string(), "L1");
  EXPECT_EQ(kept.back().find("layoutFingerprint")->as_string(), "L32");
  // Normalising an already normalised record must change nothing.
  EXPECT_EQ(normalize_csv_import_profiles(once), once);
}

// One row per second, each 0.000045 degrees further north, about 5 metres, so time and position
// run on steadily. Twenty rows from 55 end at 55.000855.
std::string track(int rows, double lat0) {
  std::string csv = "time,lat,lon\n";
  char line[96];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(line, sizeof line, "2024-05-01T10:%02d:%02dZ,%.6f,12.000000\n", i / 60, i % 60, lat0 + 0.000045 * i);
    csv += line;
  }
  return csv;
}

json::Value request(json::Value mapping, json::Value saved) {
  return json::make_object({{"sourceModifiedAtMs", nullptr}, {"csvMapping", std::move(mapping)}, {"savedMappings", std::move(saved)}});
}

// The suffix depends only on whether usedSavedMapping is present, not on its value.
std::string state_and_reasons(const json::Value& inspection) {
  return json::to_compact(*inspection.find("state")) + json::to_compact(*inspection.find("reasons")) +
         (inspection.find("usedSavedMapping") ? " saved" : "");
}

TEST(CsvImportProfiles, inspection_tries_the_explicit_then_the_remembered_mapping) {
  const std::string first = track(20, 55.0);
  const std::string second = track(30, 56.0);
  const json::Value proposed = *core::inspect_universal_csv(bytes_of(first), std::nullopt).find("proposedMapping");
  // Normalising strips the source members from the proposal, which is what lets the profile serve
  // a different file.
  const json::Value profiles = *normalize_csv_import_profiles(json::make_object({{"profiles", json::Array{proposed}}})).find("profiles");

  EXPECT_EQ(state_and_reasons(inspect_csv_with_profiles(bytes_of(first), request(proposed, nullptr))),
            R"("ready"["Selected interpretation validated against the whole file."])");
  // An explicit mapping stays bound to the file it was made for, unlike the remembered profile in
  // the next check.
  EXPECT_EQ(state_and_reasons(inspect_csv_with_profiles(bytes_of(second), request(proposed, nullptr))),
            R"("needs-resolution"["CSV mapping belongs to another source."])");
  // The string "x" is no usable explicit mapping, so the remembered profile is tried and the
  // result is marked as saved.
  EXPECT_EQ(state_and_reasons(inspect_csv_with_profiles(bytes_of(second), request("x", profiles))),
            R"("ready"["Selected interpretation validated against the whole file."] saved)");
  // None of these values holds a profile, so the inspection relies on detection alone.
  for (const char* saved : {"null", "{}", "[]"}) {
    EXPECT_EQ(state_and_reasons(inspect_csv_with_profiles(bytes_of(second), request(nullptr, *json::parse(saved)))),
              R"("ready"["Detected from values, chronology and position continuity."])");
  }
  // The same layout whose values no longer read under the remembered format.
  json::Value stale = profiles;
  // Column 1 holds decimal latitudes, which do not read as iso. The fingerprint is unchanged, so
  // the profile is still matched and then fails on the values.
  stale.as_array()[0].as_object().insert("latitude", *json::parse(R"({"columns":[1],"format":"iso"})"));
  // The detection's reason comes first, followed by the note on the remembered format. The state
  // asks for a decision, and the result is not marked as saved.
  EXPECT_EQ(state_and_reasons(inspect_csv_with_profiles(bytes_of(second), request(nullptr, stale))),
            R"("needs-resolution"["Detected from values, chronology and position continuity.",)"
            R"("The remembered format no longer fits this file; check the detected fields."])");
}

}  // namespace
}  // namespace bw::host
