// "inspect_universal_csv_native" through the dispatcher, and the import of real CSV exports under the
// mapping it proposes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "data_dir_runtime.h"

namespace bw::app {
namespace {

// The checks are EXPECT and not ASSERT because ASSERT returns without a value, which a function
// returning json::Value cannot do. A reply that does not parse is recorded as a failure and yields
// a default value.
json::Value inspect(testing::DataDirRuntime& app, const std::string& text) {
  const Reply reply = app.call("inspect_universal_csv_native",
                               json::make_object({{"request", json::make_object({{"bytes", testing::packed_byte_argument(text)}})}}));
  EXPECT_EQ(reply.form(), Reply::Form::json) << reply.text();
  auto doc = json::parse(reply.text());
  EXPECT_TRUE(doc.ok());
  return doc.ok() ? std::move(doc).value() : json::Value();
}

// Uses the same command as the named dialects; what differs is the provider id and the csvMapping
// field, which carries the column mapping to read the file by.
Reply import_mapped_csv(testing::DataDirRuntime& app, const std::string& name, const std::string& text,
                        json::Value mapping) {
  return app.call("parse_import_source_native",
                  json::make_object({{"request", json::make_object({{"providerId", "universal-csv"},
                                                                    {"fileName", name},
                                                                    {"bytes", testing::packed_byte_argument(text)},
                                                                    {"csvMapping", std::move(mapping)}})}}));
}

// Joins both fields as compact JSON with nothing between them, so one string comparison covers the
// verdict and its reasons. An absent field adds nothing, which makes the comparison fail readably
// where a null dereference would end the run.
std::string state_of(const json::Value& doc) {
  const json::Value* state = doc.find("state");
  const json::Value* reasons = doc.find("reasons");
  return (state ? json::to_compact(*state) : "") + (reasons ? json::to_compact(*reasons) : "");
}

TEST(CsvInspectCommand, answers_the_inspection_and_refusals_inside_it) {
  testing::DataDirRuntime app;
  std::string csv = "time,lat,lon\n";
  // Twenty rows one second apart, each 0.000045 degrees further north. That is about 5 m per step,
  // so the track moves at a steady and believable 5 m/s. The padding keeps seconds at two digits,
  // as in "09".
  for (int i = 0; i < 20; ++i) {
    csv += "2024-05-01T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z," +
           std::to_string(55.0 + 0.000045 * i) + ",12.0\n";
  }
  const json::Value doc = inspect(app, csv);
  EXPECT_EQ(state_of(doc), R"("ready"["Detected from values, chronology and position continuity."])");
  // The proposed mapping goes back unchanged, which shows that what the inspection answers is
  // accepted as import input without editing.
  const Reply imported = import_mapped_csv(app, "t.csv", csv, *doc.find("proposedMapping"));
  ASSERT_EQ(imported.form(), Reply::Form::json) << imported.text();

  // A single data row is too little to judge, yet the answer is still a JSON document with a
  // state. A request without bytes, below, gets no JSON at all.
  EXPECT_EQ(state_of(inspect(app, "time,lat,lon\n2024-05-01T10:00:00Z,55,12\n")),
            R"("unsupported"["At least two telemetry rows are needed to identify this file."])");
  const Reply missing = app.call("inspect_universal_csv_native", json::make_object({{"request", json::Object{}}}));
  EXPECT_NE(missing.form(), Reply::Form::json);
}

// Rows with a time, a latitude and a longitude cell (the first three columns of these exports), and the
// times of the first and last of them.
struct InspectExpected {
  std::uint64_t rows = 0;
  // Held as double because the saved times are read from JSON with as_float. Unix milliseconds are
  // far below 2^53, so the conversion is exact and equality can be tested.
  double first = 0, last = 0;
};

InspectExpected expected_of(const std::string& text) {
  InspectExpected e;
  std::size_t start = text.find('\n') + 1;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> cells;
    // The piece after the last comma is pushed before the loop ends, so "a,b," gives three cells
    // with the last one empty, and the filled-cell test below drops that row.
    for (std::size_t from = 0;;) {
      const std::size_t comma = line.find(',', from);
      cells.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (cells.size() < 3 || cells[0].empty() || cells[1].empty() || cells[2].empty()) continue;
    // The time is read by the core library's own parser, so this expectation checks independently
    // which rows are kept, but not how a time text is understood.
    const auto t = core::parse_iso_like_datetime_ms(cells[0]);
    if (!t) continue;
    // The row count doubles as the "nothing kept yet" flag: only the first kept row sets the
    // start, while every kept row overwrites the end.
    if (e.rows == 0) e.first = static_cast<double>(*t);
    e.last = static_cast<double>(*t);
    ++e.rows;
  }
  return e;
}

TEST(CsvInspectCommand, real_exports_with_time_and_position_import_under_the_proposed_mapping) {
  testing::DataDirRuntime app;
  const char* env = std::getenv("BW_TESTDATA_DIR");
  const std::filesystem::path dir = std::filesystem::path(env != nullptr ? env : BW_TESTDATA_DIR);
  if (!std::filesystem::exists(dir / "app_csv")) GTEST_SKIP() << "test data folder absent: " << dir;
  for (const char* path : {"app_csv/regatta-analyser_kolmak_2023_09_27.csv", "app_csv/regatta-analyser_kolmak-2024-05-08.csv",
                           "vakaros_csv/gtfaranetta_Atlas2112325.csv"}) {
    SCOPED_TRACE(path);
    const std::string text = testing::read_text(dir / path);
    const json::Value doc = inspect(app, text);
    // Must stop the test here when it fails, because the next step dereferences the proposed
    // mapping. The streamed state adds the reasons to the failure message.
    ASSERT_EQ(json::to_compact(*doc.find("state")), "\"ready\"") << state_of(doc);
    const Reply reply = import_mapped_csv(app, "log.csv", text, *doc.find("proposedMapping"));
    ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
    auto result = json::parse_arguments(reply.text());
    ASSERT_TRUE(result.ok());
    // A reference into the parsed result, so it is valid only while result lives, which is to the
    // end of this round of the loop.
    const json::Value& meta = *result->find("meta");
    const InspectExpected e = expected_of(text);
    EXPECT_EQ(result->find("summary")->find("rows")->as_unsigned(), e.rows);
    EXPECT_EQ(meta.find("firstTs")->as_float(), e.first);
    EXPECT_EQ(meta.find("lastTs")->as_float(), e.last);
    // The log records the general CSV provider, even for a file that a named dialect could also
    // read.
    EXPECT_EQ(meta.find("importProviderId")->as_string(), "universal-csv");
  }
  // Two equally good time columns: the user must choose.
  const json::Value doubled = inspect(app, testing::read_text(dir / "app_csv/regatta-analyser_mv-2024-07-16-1_duplicate_time_header.csv"));
  // The ambiguity is reported as a state inside a normal JSON reply, so a caller can offer the
  // choice and not treat the file as broken.
  EXPECT_EQ(state_of(doubled), R"("needs-resolution"["More than one interpretation fits. Choose the correct track and time format."])");
}

}  // namespace
}  // namespace bw::app
