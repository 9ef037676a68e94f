// The import command on every real CSV export that a dialect reads: the saved log it answers carries
// the file's rows, first and last time and names, counted here from the CSV text without the readers;
// the same bytes under another dialect's id are refused by that dialect's signature.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/lib/startup.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/foundation/deflate.h"
#include "brightwake/json/reader.h"
#include "test_support.h"

namespace bw::app {
namespace {

// Unix milliseconds of "YYYY-MM-DD[T ]hh:mm:ss[.fff][Z|+hh:mm|-hhmm]".
std::optional<std::int64_t> utc_ms(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  char sep = 0;
  // The trailing %n stores how many characters were read and is not counted in the result, so a
  // full match returns 7. The %c takes whatever single character stands between date and time,
  // which covers both "T" and a space.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &used) != 7) {
    return std::nullopt;
  }
  std::string rest = text.substr(static_cast<std::size_t>(used));
  std::int64_t ms = 0;
  if (!rest.empty() && rest[0] == '.') {
    std::size_t n = 1;
    // The scale runs 100, 10, 1 and then 0, so ".5" gives 500 ms and digits after the third add
    // nothing: ".1239" gives 123.
    for (int scale = 100; n < rest.size() && std::isdigit(static_cast<unsigned char>(rest[n])); ++n, scale /= 10) {
      ms += (rest[n] - '0') * scale;
    }
    rest = rest.substr(n);
  }
  std::int64_t offset_minutes = 0;
  if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
    std::string digits;
    for (char c : rest.substr(1)) {
      if (c != ':') digits.push_back(c);
    }
    // The offset is local time minus UTC and is subtracted in the return line: "+02:00" becomes
    // the digits "0200", then 120 minutes, so 12:00+02:00 counts as 10:00 UTC.
    offset_minutes = (std::stoi(digits.substr(0, 2)) * 60 + std::stoi(digits.substr(2, 2))) * (rest[0] == '-' ? -1 : 1);
  } else if (!rest.empty() && rest != "Z") {
    // An empty rest passes as UTC, like "Z". With any other suffix there is no time, and the
    // caller leaves that row out of the count.
    return std::nullopt;
  }
  using namespace std::chrono;
  const sys_days date{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}};
  return date.time_since_epoch() / milliseconds(1) + ((h * 60 + mi) * 60 + s) * 1000LL + ms - offset_minutes * 60000;
}

struct Expected {
  std::uint64_t rows = 0;
  std::int64_t firstTs = 0, lastTs = 0;
};

// Data rows whose first cell is a time and whose second and third cells (the position) are filled.
Expected expected_from_csv(const std::string& text) {
  Expected e;
  // Skips the header line. In a text without a newline, npos + 1 wraps to 0, and the start > 0
  // test below then ends the loop at once with no rows.
  std::size_t start = text.find('\n') + 1;
  while (start > 0 && start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Only the first three cells count: the time and the position.
    std::string cells[3];
    std::size_t count = 1;
    for (std::size_t i = start; i < end; ++i) {
      const char c = text[i];
      if (c == ',') {
        // The third comma raises count to 4 and ends the scan before cells[3] could be touched. A
        // row with more columns therefore still passes the count < 3 test below.
        if (++count > 3) break;
      } else if (c != '\r') {
        cells[count - 1].push_back(c);
      }
    }
    // The position moves on before the row is judged, so the continue below cannot read the same
    // line again.
    start = end + 1;
    const auto t = utc_ms(cells[0]);
    if (!t || count < 3 || cells[1].empty() || cells[2].empty()) continue;
    // First and last follow file order, not the smallest and largest time, so the comparison with
    // the saved log also relies on the exports being written in time order.
    if (e.rows == 0) e.firstTs = *t;
    e.lastTs = *t;
    ++e.rows;
  }
  return e;
}

// Returns the reply unjudged, because the test uses it both for the import that must succeed and
// for the one that must be refused.
Reply import(Runtime& rt, std::string_view provider, const std::string& name, const std::string& text) {
  return rt.shell.call(make_call(
      "parse_import_source_native",
      json::make_object({{"request", json::make_object({{"providerId", std::string(provider)},
                                                        {"fileName", name},
                                                        {"bytes", testing::packed_byte_argument(text)}})}})));
}

TEST(CsvImportCommand, every_real_export_becomes_a_saved_log_with_the_files_rows_times_and_names) {
  // The environment variable overrides the folder compiled in as the macro of the same name.
  const char* env = std::getenv("BW_TESTDATA_DIR");
  const std::filesystem::path dir = std::filesystem::path(env != nullptr ? env : BW_TESTDATA_DIR);
  if (!std::filesystem::exists(dir / "vakaros_csv")) GTEST_SKIP() << "test data folder absent: " << dir;
  testing::TempDir data;
  // Set before the runtime is made. Locals are destroyed in reverse order, so the runtime goes
  // first, then this variable's scope, then the temporary folder.
  testing::ScopedEnv data_dir("BRIGHTWAKE_DATA_DIR", data.path().string());
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Runtime& rt = **runtime;

  struct Source {
    std::filesystem::path path;
    // The provider is the id that must read the file; other is the id whose dialect must refuse
    // the very same bytes.
    std::string provider, other;
  };
  std::vector<Source> sources;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "vakaros_csv")) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".csv") || name.ends_with(".csv.gz")) sources.push_back({entry.path(), "vakaros-csv", "sailteck-csv"});
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir / "app_csv")) {
    // Track logs with a time column; the speed-guide target table has none.
    if (entry.path().filename().string().find("Speed_Guide") == std::string::npos && entry.path().extension() == ".csv") {
      sources.push_back({entry.path(), "generic-track-csv", "vakaros-csv"});
    }
  }
  // Guards against a folder that has lost files: with too few sources the loop below would pass
  // while checking little or nothing.
  ASSERT_GE(sources.size(), 7u);
  for (const Source& source : sources) {
    std::string name = source.path.filename().string();
    SCOPED_TRACE(name);
    std::string text = testing::read_text(source.path);
    if (source.path.extension() == ".gz") {
      auto plain = gzip_decompress(Bytes(text.begin(), text.end()), std::size_t{1} << 28);
      ASSERT_TRUE(plain.ok()) << plain.error();
      text.assign(plain->begin(), plain->end());
      // Drops only the ".gz", so "x.csv.gz" is imported as "x.csv", the name that originalFileName
      // must carry later.
      name = source.path.stem().string();
    }
    const Expected want = expected_from_csv(text);
    // With zero expected rows, the first and last times would be the default 0 and comparing them
    // would prove nothing.
    ASSERT_GT(want.rows, 0u);

    const Reply reply = import(rt, source.provider, name, text);
    ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
    const json::Value answer = json::parse_arguments(reply.text()).value();
    EXPECT_EQ(answer.find("summary")->find("rows")->as_unsigned(), want.rows);
    ASSERT_NE(answer.find("bytes")->packed_bytes(), nullptr);
    const Bytes kf2 = *answer.find("bytes")->packed_bytes();
    auto file = core::probe_kf2_v4(kf2, 1 << 20);
    ASSERT_TRUE(file.ok()) << file.error();
    auto meta = core::kf2_v4_metadata_summary(*file);
    ASSERT_TRUE(meta.ok()) << meta.error();
    EXPECT_EQ(meta->rowsCount, want.rows);
    EXPECT_EQ(meta->firstTs, want.firstTs);
    EXPECT_EQ(meta->lastTs, want.lastTs);
    // The exports name no boat: the log keeps the default title and the file's own name.
    EXPECT_EQ(meta->headerTitle, "No Title");
    EXPECT_EQ(meta->originalFileName, name);

    // Only the provider id differs from the import above, so the refusal comes from the content
    // and not from the name or the bytes.
    const Reply refused = import(rt, source.other, name, text);
    ASSERT_NE(refused.form(), Reply::Form::json);
    EXPECT_NE(refused.text().find("CSV is not "), std::string::npos) << refused.text();
  }
  rt.app.shutdown();
}

}  // namespace
}  // namespace bw::app
