// "inspect_universal_csv_native" through the dispatcher, and the import of real CSV exports under the
// mapping it proposes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "data_dir_runtime.h"

namespace bw::app {
namespace {

json::Value byte_array(const std::string& text) {
  json::Array bytes;
  bytes.reserve(text.size());
  for (const unsigned char c : text) bytes.emplace_back(std::uint64_t{c});
  return json::Value(std::move(bytes));
}

json::Value inspect(testing::DataDirRuntime& app, const std::string& text) {
  const Reply reply = app.call("inspect_universal_csv_native",
                               json::make_object({{"request", json::make_object({{"bytes", byte_array(text)}})}}));
  EXPECT_EQ(reply.form(), Reply::Form::json) << reply.text();
  auto doc = json::parse(reply.text());
  EXPECT_TRUE(doc.ok());
  return doc.ok() ? std::move(doc).value() : json::Value();
}

Reply import(testing::DataDirRuntime& app, const std::string& name, const std::string& text, json::Value mapping) {
  return app.call("parse_import_source_native",
                  json::make_object({{"request", json::make_object({{"providerId", "universal-csv"},
                                                                    {"fileName", name},
                                                                    {"bytes", byte_array(text)},
                                                                    {"csvMapping", std::move(mapping)}})}}));
}

std::string state_of(const json::Value& doc) {
  const json::Value* state = doc.find("state");
  const json::Value* reasons = doc.find("reasons");
  return (state ? json::to_compact(*state) : "") + (reasons ? json::to_compact(*reasons) : "");
}

TEST(CsvInspectCommand, answers_the_inspection_and_refusals_inside_it) {
  testing::DataDirRuntime app;
  std::string csv = "time,lat,lon\n";
  for (int i = 0; i < 20; ++i) {
    csv += "2024-05-01T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z," +
           std::to_string(55.0 + 0.000045 * i) + ",12.0\n";
  }
  const json::Value doc = inspect(app, csv);
  EXPECT_EQ(state_of(doc), R"("ready"["Detected from values, chronology and position continuity."])");
  const Reply imported = import(app, "t.csv", csv, *doc.find("proposedMapping"));
  ASSERT_EQ(imported.form(), Reply::Form::json) << imported.text();

  EXPECT_EQ(state_of(inspect(app, "time,lat,lon\n2024-05-01T10:00:00Z,55,12\n")),
            R"("unsupported"["At least two telemetry rows are needed to identify this file."])");
  const Reply missing = app.call("inspect_universal_csv_native", json::make_object({{"request", json::Object{}}}));
  EXPECT_NE(missing.form(), Reply::Form::json);
}

TEST(CsvInspectCommand, real_exports_with_time_and_position_import_under_the_proposed_mapping) {
  testing::DataDirRuntime app;
  const char* env = std::getenv("BW_TESTDATA_DIR");
  const std::filesystem::path dir = std::filesystem::path(env != nullptr ? env : BW_TESTDATA_DIR);
  if (!std::filesystem::exists(dir / "app_csv")) GTEST_SKIP() << "test data folder absent: " << dir;
  struct Source {
    const char* path;
    std::uint64_t rows;
  } sources[] = {
      {"app_csv/regatta-analyser_kolmak_2023_09_27.csv", 0},
      {"app_csv/regatta-analyser_kolmak-2024-05-08.csv", 0},
      {"app_csv/regatta-analyser_mv-2024-07-16-1_duplicate_time_header.csv", 0},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.path);
    std::ifstream in(dir / source.path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const json::Value doc = inspect(app, text);
    ASSERT_EQ(json::to_compact(*doc.find("state")), "\"ready\"") << state_of(doc);
    const Reply reply = import(app, "log.csv", text, *doc.find("proposedMapping"));
    ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
    auto result = json::parse(reply.text());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(json::to_compact(*result->find("summary")->find("rows")), json::to_compact(*doc.find("usableRows")));
  }
}

}  // namespace
}  // namespace bw::app
