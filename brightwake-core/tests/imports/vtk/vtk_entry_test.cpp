// The VTK import entry with a stand-in decoder: ordinary result, split envelope, mark failures,
// diagnostics, and the real decoder's plain messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/vtk/vtk_diagnostics.h"
#include "brightwake/core/imports/vtk/vtk_entry.h"
#include "imports/import_test_support.h"

namespace bw::core {
namespace {

// The decoded log the stand-in decoder answers.
DecodedVtkLog g_decoded;

VtkMarkFixSeries fixes(std::size_t n) {
  VtkMarkFixSeries f;
  for (std::size_t i = 0; i < n; ++i) {
    f.timestampMs.push_back(1.7e12 + 1000.0 * static_cast<double>(i));
    f.latitude.push_back(45.0);
    f.longitude.push_back(9.0 + 0.001 * static_cast<double>(i));
    f.sog.push_back(1.0f);
    f.cog.push_back(90.0f);
  }
  return f;
}

// Makes a complete canonical record without real file bytes: rows one second apart at a constant
// longitude, the core columns encoded as float64 bytes and a constant speed. Both fake builders
// end here, so a boat record and a mark record differ in their row count and meta alone.
CanonicalImportRecord track_log(std::size_t rows, json::Value meta) {
  std::vector<double> ts, lat, lon;
  std::vector<float> sog;
  for (std::size_t i = 0; i < rows; ++i) {
    ts.push_back(1.7e12 + 1000.0 * static_cast<double>(i));
    lat.push_back(45.0 + 0.0001 * static_cast<double>(i));
    lon.push_back(9.0);
    sog.push_back(5.0f);
  }
  CanonicalImportRecord r;
  r.coreColumns.ts = encode_f64_column_bytes(ts);
  r.coreColumns.lat = encode_f64_column_bytes(lat);
  r.coreColumns.lon = encode_f64_column_bytes(lon);
  // Fills the schema and the value columns together. It is the one value column of the record,
  // which is why the split test expects valueColumns to be 1.
  add_float32_value_column("sog", std::move(sog), r.schemaColumns, r.valueColumns);
  r.meta = std::move(meta);
  // The record itself reports nothing but its source format, so the row and column counters the
  // tests read must have been added by the import.
  r.diagnostics = json::make_object({{"sourceFormat", "velocitek_vtk"}});
  r.rowCount = static_cast<std::uint32_t>(rows);
  return r;
}

// Ignores the bytes and answers a copy of g_decoded. A test therefore has to fill that global
// before it calls run.
Result<DecodedVtkLog> fake_decode(std::span<const std::uint8_t>) { return g_decoded; }

// Takes nothing but parsedRowCount from the log. The patch is stored whole under the key patched
// instead of being merged, which leaves a trace that fake_mark can look for in the meta it is
// handed.
Result<CanonicalImportRecord> fake_boat(const DecodedVtkLog& log, std::string_view file_name,
                                        std::optional<json::Value> patch) {
  json::Object meta;
  meta.insert("headerTitle", "Boat");
  meta.insert("originalFileName", file_name);
  meta.insert("raceStartTime", 1700000000000u);
  if (patch) meta.insert("patched", *patch);
  return track_log(log.parsedRowCount, json::Value(std::move(meta)));
}

// Copies the label into teamName and the number into boatNumber, and takes the race start from the
// boat's meta, so the results show what the import passed in. The side appears in the error text
// alone.
Result<CanonicalImportRecord> fake_mark(const VtkMarkFixSeries& f, std::string_view side, std::string_view label,
                                        std::uint32_t number, std::string_view, const json::Value& boat_meta) {
  // The empty check has to come first, because front() on an empty vector is undefined. The first
  // latitude decides: 95 is above 90 and fails, 45 passes.
  if (f.latitude.empty() || f.latitude.front() > 90) {
    return fail("VTK RTK " + std::string(side) + " mark has no valid coordinates.");
  }
  json::Object meta;
  meta.insert("headerTitle", "Velocitek Marks");
  meta.insert("teamName", label);
  meta.insert("boatNumber", number);
  // Dereferences the lookup without a check, so the meta passed in must hold raceStartTime.
  // fake_boat writes it on each call; a caller that passed the bare patch would break here.
  meta.insert("raceStartTime", *boat_meta.find("raceStartTime"));
  // Becomes true when the meta has the key patched, which fake_boat sets if run was given a patch.
  meta.insert("sawPatch", boat_meta.find("patched") != nullptr);
  return track_log(f.row_count(), json::Value(std::move(meta)));
}

// Decoding and both builders are replaced, so the splitting, the team names, the order and the
// totals seen by the tests are the work of import_velocitek_vtk.
const VtkImportServices kFake{fake_decode, fake_boat, fake_mark};

// The single byte has no meaning, since fake_decode never looks at it. What varies between calls
// is g_decoded and the optional patch.
Result<NativeImportResult> run(std::optional<json::Value> patch = std::nullopt) {
  return import_velocitek_vtk("race.vtk", test::bytes_of("x"), std::nullopt, std::move(patch), kFake);
}

TEST(VtkImport, without_mark_fixes_gives_an_ordinary_result) {
  // The global outlives a test, so it is cleared first; mark fixes left by another test would turn
  // this into a split import.
  g_decoded = {};
  g_decoded.parsedRowCount = 4;
  auto result = run();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->splitOutputs.empty());
  EXPECT_FALSE(result->bytes.empty());
  // boatRows belongs to the diagnostics of a split import. Its absence shows that the ordinary
  // path was taken, along with the empty splitOutputs and the filled bytes.
  EXPECT_EQ(result->diagnostics.find("boatRows"), nullptr);
  EXPECT_EQ(result->summary.find("rows")->as_unsigned(), 4u);
}

// Runs port marks alone, starboard marks alone and both. An empty series yields no output, port
// comes before starboard, and the enclosing result sums up its parts.
TEST(VtkImport, splits_boat_then_pin_then_committee_end) {
  struct Case {
    std::size_t port;
    std::size_t stbd;
    std::vector<std::string> teams;
  };
  // The leading empty name stands for the boat, so that teams[i] lines up with outputs[i]. It is
  // not compared, as the loop below starts at 1.
  const Case cases[] = {{3, 0, {"", "PIN"}}, {0, 2, {"", "RC"}}, {3, 2, {"", "PIN", "RC"}}};
  for (const Case& c : cases) {
    g_decoded = {};
    g_decoded.parsedRowCount = 5;
    g_decoded.portMarks = fixes(c.port);
    g_decoded.stbdMarks = fixes(c.stbd);
    auto result = run(json::Value("patch"));
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& outputs = result->splitOutputs;
    // Has to stop the test on a mismatch: the loop below runs to outputs.size() and indexes
    // c.teams with the same i.
    ASSERT_EQ(outputs.size(), c.teams.size());
    EXPECT_TRUE(result->bytes.empty());
    EXPECT_EQ(result->providerId, "vtk");
    EXPECT_EQ(outputs[0].splitKind, "velocitek_rtk_boat_split");
    EXPECT_EQ(outputs[0].logName, "Boat");
    EXPECT_EQ(outputs[0].summary.find("rows")->as_unsigned(), 5u);
    for (std::size_t i = 1; i < outputs.size(); ++i) {
      EXPECT_EQ(outputs[i].splitKind, "velocitek_rtk_mark_split");
      EXPECT_EQ(outputs[i].teamName, c.teams[i]);
      EXPECT_EQ(outputs[i].logName, "Velocitek Marks");
      // The mark builder saw the boat's finished meta, not the caller's patch.
      EXPECT_EQ(outputs[i].meta.find("raceStartTime")->as_unsigned(), 1700000000000u);
      EXPECT_TRUE(outputs[i].meta.find("sawPatch")->as_bool());
    }
    // The total covers boat and marks: with 3 port and 2 starboard fixes it is 5 + 3 + 2 = 10 rows
    // in three outputs.
    EXPECT_EQ(result->summary.find("rows")->as_unsigned(), 5u + c.port + c.stbd);
    EXPECT_EQ(result->summary.find("splitOutputs")->as_unsigned(), outputs.size());
    const json::Value& d = result->diagnostics;
    EXPECT_EQ(d.find("nativeImportProviderId")->as_string(), "vtk");
    EXPECT_EQ(d.find("splitOutputs")->as_unsigned(), outputs.size());
    EXPECT_EQ(d.find("boatRows")->as_unsigned(), 5u);
    EXPECT_EQ(d.find("portMarkRows")->as_unsigned(), c.port);
    EXPECT_EQ(d.find("stbdMarkRows")->as_unsigned(), c.stbd);
    EXPECT_EQ(d.find("parserDiagnostics")->find("valueColumns")->as_unsigned(), 1u);
    // The enclosing result has no bytes of its own, but it repeats the meta of the boat output.
    EXPECT_EQ(result->meta, outputs[0].meta);
  }
}

// The starboard series is valid here, yet the boat and that mark are not returned either: one
// failing mark builder ends the import, and its message comes through unchanged.
TEST(VtkImport, a_mark_without_valid_coordinates_fails_the_whole_import) {
  g_decoded = {};
  g_decoded.parsedRowCount = 5;
  g_decoded.portMarks = fixes(2);
  // Two values again, so the latitude column keeps the length of the other columns and the range
  // is the one thing wrong.
  g_decoded.portMarks.latitude = {95, 95};
  g_decoded.stbdMarks = fixes(2);
  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "VTK RTK port mark has no valid coordinates.");
}

// Goes through the public entry without kFake, so the real decoder runs. The second input holds a
// record that counts as a trackpoint but lacks a valid core row, and the message reports those
// counts.
TEST(VtkImport, the_decoder_answers_plain_messages) {
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {{}, "VTK import bytes are empty."},
      {{0x04, 0x00, 0x0a, 0x02, 0x08, 0x01}, "VTK has no valid trackpoints: records=1, trackpoints=1, skipped invalid core rows=1"},
  };
  for (const auto& [bytes, message] : cases) {
    NativeImportSourceRequest request;
    // The provider is found despite the blanks and capitals around its id.
    request.providerId = " VTK ";
    request.fileName = "a.vtk";
    request.bytes = bytes;
    auto result = parse_native_import_source(std::move(request));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), message);
  }
}

TEST(VtkDiagnostics, writes_every_counter_also_when_zero) {
  DecodedVtkLog log;
  auto zero = build_vtk_import_diagnostics(log, 0);
  ASSERT_TRUE(zero.is_object());
  // Exactly these members: the decoder's counters of its own stay out of the record.
  std::vector<std::string> keys = {
      "sourceFormat", "records", "trackpoints", "validTrackpoints", "parsedRows", "skippedInvalidCoreRows",
      "emptyRecords", "unknownFields", "timerEvents", "timerExpiredEvents", "timerOtherEvents", "buttonEvents",
      "buttonRcEvents", "buttonPinEvents", "buttonOtherEvents", "hardwareDescriptions", "magneticDeclinations",
      "eventsWithoutTrackpoint", "startEventCount", "rtkVariant", "rtkMarkRecords", "rtkValidPortMarks",
      "rtkValidStbdMarks", "rtkInvalidMarks", "rtkSessionRecords", "rtkStatusRecords", "rtkGunSnapshots",
      "rtkGunTimeRecords", "rtkStartSets", "alignedEventRecords", "alignmentShiftedEvents", "alignmentShiftRows",
      "sameRowCollisions", "retainedUnknownScalarFields", "skippedUnrepresentableEventCoordinates",
      "fixStateCounts", "portMarkRows", "stbdMarkRows", "valueColumns"};
  // Both lists are sorted before the comparison, so a missing, extra or repeated member fails
  // while the order of writing does not matter.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> written;
  for (const auto& [key, value] : zero.as_object()) written.push_back(key);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, keys);
  EXPECT_EQ(zero.find("sourceFormat")->as_string(), "velocitek_vtk");
  EXPECT_FALSE(zero.find("rtkVariant")->as_bool());
  // The state counts form an object with text keys starting at "1". The array {1, 2, 3, 4} below
  // therefore gives 3 for the key "3", the element at index 2.
  for (const char* key : {"1", "2", "3", "4"}) EXPECT_EQ(zero.find("fixStateCounts")->find(key)->as_unsigned(), 0u);
  for (const auto& [key, value] : zero.as_object()) {
    // These three are a text, a flag and an object, each checked above; the remaining members must
    // equal an unsigned zero.
    if (key != "sourceFormat" && key != "rtkVariant" && key != "fixStateCounts") {
      EXPECT_EQ(value, json::Value(0u)) << key;
    }
  }

  log.stats.records = 4294967295u;
  log.stats.alignmentShiftRows = 1ull << 40;
  log.stats.fixStateCounts = {1, 2, 3, 4};
  log.stats.rtkVariant = true;
  log.parsedRowCount = 7;
  // No counter is set for this: stbdMarkRows comes from the length of the series, just as
  // valueColumns comes from the second argument.
  log.stbdMarks = fixes(3);
  auto full = build_vtk_import_diagnostics(log, 12);
  EXPECT_EQ(full.find("records")->as_unsigned(), 4294967295u);
  EXPECT_EQ(full.find("alignmentShiftRows")->as_unsigned(), 1ull << 40);
  EXPECT_EQ(full.find("fixStateCounts")->find("3")->as_unsigned(), 3u);
  EXPECT_TRUE(full.find("rtkVariant")->as_bool());
  EXPECT_EQ(full.find("parsedRows")->as_unsigned(), 7u);
  EXPECT_EQ(full.find("stbdMarkRows")->as_unsigned(), 3u);
  EXPECT_EQ(full.find("valueColumns")->as_unsigned(), 12u);
}

}  // namespace
}  // namespace bw::core
